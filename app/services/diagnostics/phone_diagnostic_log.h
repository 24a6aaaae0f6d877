#pragma once
// The device's best-effort diagnostic log: one JSON-lines file in the application-support
// folder ("diagnostics/phone-diagnostics.jsonl") collecting free-form diagnostic lines,
// telemetry events, activity events and structured records. Lines are batched in memory
// and appended behind the caller; the file is kept near 5 MiB by dropping its oldest
// lines. It never leaves the device on its own: the hub client reads it through
// snapshot(). Nothing is recorded while the diagnostic switch is off.

#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

struct ActivityEvent;
struct TelemetryEvent;

class PhoneDiagnosticLog {
 public:
  static constexpr int kMaxEarlyLines = 200;
  static constexpr int kBatchLines = 64;
  static constexpr Millis kBatchDelay{250};
  static constexpr qint64 kSizeCheckBytes = 131072;
  static constexpr Millis kSizeCheckInterval{30000};
  static constexpr qint64 kMaxBytes = 5242880;
  static constexpr qint64 kTrimmedBytes = 4718592;

  static PhoneDiagnosticLog& instance();
  ~PhoneDiagnosticLog();

  // Opens (creating) the file, even while the switch is off, then writes the lines made
  // before it, oldest first, as one batch. Without a file the log keeps going in memory.
  QCoro::Task<void> init();

  // The add calls never wait and never report a write failure.
  // A diagnostic line: source names the area ("session.daemon_route"), message is a
  // short event text, ctx an object whose values are written in text form.
  void add(const QString& source, const QString& message, const Json& ctx = Json::object());
  // {"kind": kind, "recorded_at", then the fields in order}; fields hold JSON values only.
  void addStructured(const QString& kind, const Json& fields);
  void addTelemetryEvent(const TelemetryEvent& event);
  void addActivityEvent(const ActivityEvent& event);

  // Writes the pending lines and completes once every queued write has run; at once
  // while the switch is off.
  QCoro::Task<void> flush();
  // The whole file after the pending lines are written and the size cap applied; the
  // empty text while the switch is off or when reading fails after the file is open.
  // Fails only when the file cannot be opened.
  QCoro::Task<Result<QString, QString>> readText();
  // The log for the hub's diagnostics pull: "path", "bytes", "modified_ms", "max_bytes",
  // "diagnostic_logging_enabled", the write counters, the line counts and "text". While
  // the switch is off it touches no file. Fails only when the file cannot be opened.
  QCoro::Task<Result<Json, QString>> snapshot();

  // Empty until the file was first opened.
  QString filePath() const;

  // Tests only: forgets every line, counter, throttle state and the open file.
  void resetForTesting();

 private:
  PhoneDiagnosticLog();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake
