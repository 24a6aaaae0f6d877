/*
 * Takes events from any caller, drops those that are switched off, sampled out or too early, and
 * hands the rest to two logs. The four level methods and the lazy variant all end in one unguarded
 * path, which samples, numbers and writes the event. Callers of the outer methods are shielded
 * from exceptions. init must have started before an event is kept, because it sets the boot id
 * that each event carries.
 */
#include "app/services/telemetry/telemetry_service.h"

#include <QUuid>

#include "app/services/activity/activity_log_service.h"
#include "app/services/diagnostics/diagnostic_text.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/telemetry/telemetry_event.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

// The sampling window of a hot event. Debug events are matched by source alone (each
// event name of the source still samples on its own); the others by source:event.
std::optional<Millis> hotTelemetryWindow(TelemetryLevel level, const QString& source, const QString& event) {
  struct Window {
    const char* text;
    int ms;
  };
  static const Window kDebugSources[] = {
      {"terminal.render", 10000},    {"terminal.resize", 10000}, {"terminal.frame", 5000},
      {"terminal.content", 5000},    {"terminal.scrollback", 10000}, {"pane.content", 5000},
  };
  static const Window kEvents[] = {
      {"hub.ws:pane_state_received", 60000},      {"hub.rtt:aggregate", 60000},
      {"session.tree:daemon_tree_applied", 60000}, {"asr.picker:probe_cycle", 60000},
      {"terminal.scroll:wheel_wire", 5000},
  };
  // Debug events are looked up only in the source table and never reach the event table below.
  if (level == TelemetryLevel::debug) {
    for (const auto& w : kDebugSources) {
      if (source == QLatin1String(w.text)) return Millis(w.ms);
    }
    return std::nullopt;
  }
  // The index at which the separator must stand if the entry begins with this source.
  const qsizetype colon = qsizetype(source.size());
  for (const auto& w : kEvents) {
    const QLatin1String text(w.text);
    // Compares without building a joined string. For "hub.rtt" and "aggregate" the length must be
    // 7 + 1 + 9 = 17. The length test comes first because it keeps at(colon) in range and stops
    // the two parts from overlapping.
    if (text.size() == colon + 1 + event.size() && text.startsWith(source) && text.at(colon) == QLatin1Char(':') &&
        text.endsWith(event)) {
      return Millis(w.ms);
    }
  }
  return std::nullopt;
}

// Only the part before the first dot counts, or the whole source without one: "session.attach"
// gives attach and "hub.ws" gives hub. An area not listed, such as "terminal", falls back to
// telemetry.
ActivitySource activitySourceFor(const QString& source) {
  const qsizetype dot = source.indexOf(u'.');
  const QStringView area = dot < 0 ? QStringView(source) : QStringView(source).left(dot);
  if (area == u"network") return ActivitySource::network;
  if (area == u"hub") return ActivitySource::hub;
  if (area == u"daemon") return ActivitySource::daemon;
  if (area == u"session") return ActivitySource::attach;
  if (area == u"pane") return ActivitySource::pane;
  if (area == u"files" || area == u"file") return ActivitySource::files;
  if (area == u"briefing") return ActivitySource::briefing;
  if (area == u"scroll") return ActivitySource::scroll;
  if (area == u"update") return ActivitySource::update;
  return ActivitySource::telemetry;
}

ActivityLevel activityLevelFor(TelemetryLevel level) {
  switch (level) {
    case TelemetryLevel::debug: return ActivityLevel::debug;
    case TelemetryLevel::info: return ActivityLevel::info;
    case TelemetryLevel::warn: return ActivityLevel::warn;
    case TelemetryLevel::error: return ActivityLevel::error;
  }
  return ActivityLevel::info;
}

// A missing key and a null value both give none, so the activity event has no id rather than the
// text of a null.
std::optional<QString> contextText(const Json& ctx, const char* key) {
  auto it = ctx.find(key);
  if (it == ctx.end() || it->is_null()) return std::nullopt;
  return json::textForm(*it);
}

}  // namespace

QString telemetryLevelName(TelemetryLevel level) {
  switch (level) {
    case TelemetryLevel::debug: return QStringLiteral("debug");
    case TelemetryLevel::info: return QStringLiteral("info");
    case TelemetryLevel::warn: return QStringLiteral("warn");
    case TelemetryLevel::error: return QStringLiteral("error");
  }
  return QStringLiteral("info");
}

Telemetry& Telemetry::instance() {
  static Telemetry telemetry;
  return telemetry;
}

QCoro::Task<void> Telemetry::init() {
  if (initialized_) co_return;
  // Set before the wait below, as is the boot id, so events logged while the activity log is
  // opening are kept with a valid id. A second call in that time returns at once and does not wait
  // for the opening.
  initialized_ = true;
  bootId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  co_await ActivityLogService::instance().init();
}

void Telemetry::info(const QString& source, const QString& event, const Json& ctx,
                     const std::optional<QString>& traceId) {
  log(TelemetryLevel::info, source, event, ctx, traceId);
}

void Telemetry::warn(const QString& source, const QString& event, const Json& ctx,
                     const std::optional<QString>& traceId) {
  log(TelemetryLevel::warn, source, event, ctx, traceId);
}

void Telemetry::debug(const QString& source, const QString& event, const Json& ctx,
                      const std::optional<QString>& traceId) {
  log(TelemetryLevel::debug, source, event, ctx, traceId);
}

void Telemetry::error(const QString& source, const QString& event, const Json& ctx,
                      const std::optional<QString>& traceId) {
  log(TelemetryLevel::error, source, event, ctx, traceId);
}

void Telemetry::log(TelemetryLevel level, const QString& source, const QString& event, const Json& ctx,
                    const std::optional<QString>& traceId) {
  if (!DiagnosticLoggingConfig::instance().enabled()) return;
  try {
    // Wraps the finished context as a builder so that eager and lazy events share one path. The
    // reference capture holds because the call ends before ctx does.
    logUnguarded(level, source, event, [&ctx] { return ctx; }, traceId);
  } catch (...) {
    // Reported on the console and not as a telemetry event, so a failure in logging cannot set off
    // another one.
    consoleLog(u"Telemetry",
               QStringLiteral("Telemetry.log failed: ") + QString::fromUtf8(describeException(std::current_exception())),
               LogLevel::debug);
  }
}

std::optional<Json> Telemetry::sampleHot(TelemetryLevel level, const QString& source, const QString& event,
                                         const std::function<Json()>& ctx) {
  // The window may come from the source alone, but the throttle key always includes the event. Two
  // debug events of "terminal.frame" therefore each have their own 5-second window.
  return throttles_.sample(source + u':' + event, hotTelemetryWindow(level, source, event), ctx);
}

void Telemetry::logLazy(TelemetryLevel level, const QString& source, const QString& event,
                        const std::function<Json()>& ctx) {
  if (!DiagnosticLoggingConfig::instance().enabled()) return;
  try {
    // Passes the builder on uncalled, which spares the cost of a context for events that sampling
    // drops. Lazy events carry no trace id.
    logUnguarded(level, source, event, ctx, std::nullopt);
  } catch (...) {
    consoleLog(u"Telemetry",
               QStringLiteral("Telemetry.log failed: ") + QString::fromUtf8(describeException(std::current_exception())),
               LogLevel::debug);
  }
}

void Telemetry::logUnguarded(TelemetryLevel level, const QString& source, const QString& event,
                             const std::function<Json()>& ctx, const std::optional<QString>& traceId) {
  auto sampled = sampleHot(level, source, event, ctx);
  // Leaves before the counter moves, so sampling causes no gaps: if event 1 is kept and the next
  // 50 are dropped, the one kept after them is number 2.
  if (!sampled) return;
  // Checked before the counter moves, so the first event after init has sequence 1.
  if (!initialized_) return;
  // The limits on message and context apply to this copy only; the activity event below receives
  // the uncut name and context.
  const TelemetryEvent built =
      TelemetryEvent::create(QUuid::createUuid().toString(QUuid::WithoutBraces), Clock::current().wallMillis(),
                             ++seq_, bootId_, level, source, event, *sampled, traceId);
  PhoneDiagnosticLog::instance().addTelemetryEvent(built);
  // mirrorToPhoneLog is off because the line above has already put this event into the phone log;
  // with it on, the event could appear there twice.
  ActivityLogService::instance().event(activityLevelFor(level), activitySourceFor(source), event,
                                       {.title = event,
                                        .ctx = *sampled,
                                        .traceId = traceId,
                                        .connectionId = contextText(*sampled, "conn_id"),
                                        .paneId = contextText(*sampled, "pane_id"),
                                        .mirrorToPhoneLog = false});
}

QCoro::Task<void> Telemetry::flushNow() {
  // Matches the check in the logging methods.
  if (!DiagnosticLoggingConfig::instance().enabled()) co_return;
  co_await PhoneDiagnosticLog::instance().flush();
  co_await ActivityLogService::instance().flushLocal();
}

// Clearing initialized_ as well lets init run again and draw a new boot id; until then events are
// dropped, and the first one kept has number 1.
void Telemetry::resetForTesting() {
  initialized_ = false;
  seq_ = 0;
  bootId_.clear();
  throttles_.clear();
}

}  // namespace wendrake
