#pragma once
// The process-wide local event logger. Callers report an event by level, a dotted
// source ("session.attach"), a snake_case event name and a context object. While the
// diagnostic switch is on, every kept event becomes one "telemetry" line of the phone
// diagnostic log and one activity event; nothing is uploaded and nothing reaches the
// console. Hot events are sampled per source and event name.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/diagnostics/sample_throttle.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

enum class TelemetryLevel { debug, info, warn, error };

// "debug", "info", "warn", "error".
QString telemetryLevelName(TelemetryLevel level);

class Telemetry {
 public:
  static Telemetry& instance();

  // Once per process; later calls do nothing. Opens the activity log. Events logged
  // before it are dropped.
  QCoro::Task<void> init();

  // ctx is a JSON object (insertion order kept); never raise, return before any file work.
  void info(const QString& source, const QString& event, const Json& ctx = Json::object(),
            const std::optional<QString>& traceId = std::nullopt);
  void warn(const QString& source, const QString& event, const Json& ctx,
            const std::optional<QString>& traceId = std::nullopt);
  void debug(const QString& source, const QString& event, const Json& ctx,
             const std::optional<QString>& traceId = std::nullopt);
  void error(const QString& source, const QString& event, const Json& ctx,
             const std::optional<QString>& traceId = std::nullopt);
  // The common path of the four above; a ctx that is not an object counts as empty.
  void log(TelemetryLevel level, const QString& source, const QString& event, const Json& ctx = Json::object(),
           const std::optional<QString>& traceId = std::nullopt);

  // For events logged on every frame: `ctx` is built only when the event is kept (the
  // switch is on and sampling lets it through).
  void logLazy(TelemetryLevel level, const QString& source, const QString& event, const std::function<Json()>& ctx);

  // Completes once every line logged so far is on disk; does nothing while the switch is off.
  QCoro::Task<void> flushNow();

  // The client identity is only kept loaded by the wiring provider; telemetry records nothing of it.
  void setClientIdentity() {}

  bool initialized() const { return initialized_; }
  // Empty until init.
  const QString& bootId() const { return bootId_; }

  // Tests only: forgets the boot id, the sequence counter and every throttle state.
  void resetForTesting();

 private:
  Telemetry() = default;

  // The context to log, or none when sampling drops the event.
  std::optional<Json> sampleHot(TelemetryLevel level, const QString& source, const QString& event,
                                const std::function<Json()>& ctx);
  void logUnguarded(TelemetryLevel level, const QString& source, const QString& event,
                    const std::function<Json()>& ctx, const std::optional<QString>& traceId);

  bool initialized_ = false;
  std::int64_t seq_ = 0;
  QString bootId_;
  SampleThrottle throttles_;
};

}  // namespace wendrake
