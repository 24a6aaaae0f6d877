/*
 * Builds a size-limited telemetry event from raw values and turns it into the JSON object that is
 * logged.
 */
#include "app/services/telemetry/telemetry_event.h"

#include "app/services/diagnostics/diagnostic_text.h"

namespace wendrake {

TelemetryEvent TelemetryEvent::create(QString id, qint64 ts, std::int64_t seq, QString bootId, TelemetryLevel level,
                                      QString source, const QString& event, const Json& ctx,
                                      std::optional<QString> traceId) {
  TelemetryEvent e;
  e.id = std::move(id);
  e.ts = ts;
  e.seq = seq;
  e.bootId = std::move(bootId);
  e.level = level;
  e.source = std::move(source);
  e.msg = cutText(event, kMaxMessage);
  e.traceId = std::move(traceId);
  if (ctx.is_object()) {
    int kept = 0;
    for (const auto& [key, value] : ctx.items()) {
      // Only kept entries count towards the limit: of 18 entries with 3 nulls among them, all 15
      // others are kept. Later entries beyond 16 are dropped without notice.
      if (kept >= kMaxContextEntries) break;
      if (value.is_null()) continue;
      e.ctx[key] = json::toStd(cutText(json::textForm(value), kMaxContextValue));
      ++kept;
    }
  }
  return e;
}

Json TelemetryEvent::toJson() const {
  Json j = Json::object();
  j["v"] = kVersion;
  j["id"] = json::toStd(id);
  j["ts"] = ts;
  j["seq"] = seq;
  j["boot_id"] = json::toStd(bootId);
  j["level"] = json::toStd(telemetryLevelName(level));
  j["source"] = json::toStd(source);
  j["msg"] = json::toStd(msg);
  j["ctx"] = ctx;
  // Written as null when there is no trace, so every event has the same set of keys.
  j["trace_id"] = traceId ? Json(json::toStd(*traceId)) : Json(nullptr);
  return j;
}

}  // namespace wendrake
