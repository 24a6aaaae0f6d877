#pragma once
// Console logging: every line starts with a bracketed tag and a blank ("[auth] ").
// Secrets never reach these functions unredacted: pass them through redactSecret.

#include <functional>
#include <QString>

namespace wendrake {

enum class LogLevel { debug, info, warn, error };

// Writes "[tag] message" to the console sink (stderr unless replaced).
void consoleLog(QStringView tag, const QString& message, LogLevel level = LogLevel::info);

// Whether a line at `level` goes anywhere: lets a hot path skip formatting a debug
// line that standard error would drop.
bool consoleWants(LogLevel level);

// The line as it is written, without a trailing newline.
QString formatLogLine(QStringView tag, const QString& message);

// Replaces the console sink; tests capture lines with it. Returns the previous sink.
using LogSink = std::function<void(LogLevel, const QString& line)>;
LogSink setConsoleSink(LogSink sink);

// A stand-in for a secret that says only that one was there and how long it was.
QString redactSecret(QStringView secret);

// A broken invariant in release code: logs file and line, never aborts.
void reportInvariant(const char* file, int line, const char* what);

}  // namespace wendrake

#define WENDRAKE_CHECK(cond) \
  ((cond) ? true : (::wendrake::reportInvariant(__FILE__, __LINE__, #cond), false))
