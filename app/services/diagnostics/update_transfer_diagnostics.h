#pragma once
// Steps of an app-update download as telemetry under "update.download".

#include <functional>
#include <optional>

#include <QString>

#include "app/services/telemetry/telemetry_service.h"
#include "runtime/json/json.h"

namespace wendrake {

class UpdateTransferDiagnostics {
 public:
  using TelemetrySink = std::function<void(TelemetryLevel, const QString& source, const QString& event,
                                           const Json& ctx, const std::optional<QString>& traceId)>;

  // Over Telemetry::instance().
  static UpdateTransferDiagnostics& instance();
  explicit UpdateTransferDiagnostics(TelemetrySink telemetry);

  // `level` "warn" and "error" log at those levels; any other text at info.
  void event(const QString& level, const QString& event, const QString& traceId,
             const Json& ctx = Json::object()) const;

 private:
  TelemetrySink telemetry_;
};

}  // namespace wendrake
