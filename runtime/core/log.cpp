/*
 * Formats tagged lines and passes them to one process-wide sink, which writes to standard error
 * until setConsoleSink() replaces it. A separate flag records the replacement, because
 * consoleWants() must let debug lines through to a caller's sink even where the default one would
 * drop them.
 */
#include "runtime/core/log.h"

#include <cstdio>

namespace wendrake {
namespace {

// Debug lines (counters, one-off traces) reach standard error only with
// WENDRAKE_VERBOSE set; a sink that replaces this one gets every line.
bool verboseConsole() {
  // Read once, on the first call, so later changes to the environment have no effect. Unset, empty
  // and "0" mean off; other values, even "false", mean on.
  static const bool verbose = [] {
    const QByteArray value = qgetenv("WENDRAKE_VERBOSE");
    return !value.isEmpty() && value != "0";
  }();
  return verbose;
}

void writeToStderr(LogLevel level, const QString& line) {
  if (level == LogLevel::debug && !verboseConsole()) return;
  const QByteArray bytes = line.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
}

// A static inside the function is built on first use, so logging works during the start-up of
// other files' globals too.
LogSink& sink() {
  static LogSink current = writeToStderr;
  return current;
}

bool& sinkReplaced() {
  static bool replaced = false;
  return replaced;
}

}  // namespace

QString formatLogLine(QStringView tag, const QString& message) {
  return QStringLiteral("[") + tag.toString() + QStringLiteral("] ") + message;
}

bool consoleWants(LogLevel level) { return sinkReplaced() || level != LogLevel::debug || verboseConsole(); }

void consoleLog(QStringView tag, const QString& message, LogLevel level) {
  const QString line = formatLogLine(tag, message);
  if (auto& s = sink()) s(level, line);
}

LogSink setConsoleSink(LogSink next) {
  LogSink previous = std::move(sink());
  // Must be read before the next line moves from `next`. An empty function brings back the default
  // sink and clears the flag.
  sinkReplaced() = static_cast<bool>(next);
  sink() = next ? std::move(next) : LogSink(writeToStderr);
  return previous;
}

QString redactSecret(QStringView secret) {
  if (secret.isEmpty()) return QStringLiteral("<empty>");
  return QStringLiteral("<redacted %1 chars>").arg(secret.size());
}

void reportInvariant(const char* file, int line, const char* what) {
  consoleLog(u"invariant",
             QStringLiteral("%1:%2: %3").arg(QString::fromUtf8(file)).arg(line).arg(QString::fromUtf8(what)),
             LogLevel::error);
}

}  // namespace wendrake
