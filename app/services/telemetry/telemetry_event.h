#pragma once
// One kept telemetry event, as written into the phone diagnostic log.

#include <cstdint>
#include <optional>

#include <QString>

#include "app/services/telemetry/telemetry_service.h"
#include "runtime/json/json.h"

namespace wendrake {

struct TelemetryEvent {
  static constexpr int kVersion = 1;
  static constexpr qsizetype kMaxMessage = 200;
  static constexpr int kMaxContextEntries = 16;
  static constexpr qsizetype kMaxContextValue = 256;

  QString id;
  qint64 ts = 0;  // milliseconds since the Unix epoch
  std::int64_t seq = 0;
  QString bootId;
  TelemetryLevel level = TelemetryLevel::info;
  QString source;
  QString msg;
  Json ctx = Json::object();  // text values only
  std::optional<QString> traceId;

  // Applies the limits: msg cut to 200; ctx walked in order, nulls skipped, at most 16
  // entries, values in text form cut to 256. A ctx that is not an object counts as empty.
  static TelemetryEvent create(QString id, qint64 ts, std::int64_t seq, QString bootId, TelemetryLevel level,
                               QString source, const QString& event, const Json& ctx,
                               std::optional<QString> traceId);

  // {"v", "id", "ts", "seq", "boot_id", "level", "source", "msg", "ctx", "trace_id"}.
  Json toJson() const;

  bool operator==(const TelemetryEvent&) const = default;
};

}  // namespace wendrake
