/*
 * Translates a textual level and forwards each download step to the sink given at construction;
 * the shared instance's sink passes it on to Telemetry.
 */
#include "app/services/diagnostics/update_transfer_diagnostics.h"

namespace wendrake {

UpdateTransferDiagnostics& UpdateTransferDiagnostics::instance() {
  static UpdateTransferDiagnostics diagnostics([](TelemetryLevel level, const QString& source, const QString& event,
                                                  const Json& ctx, const std::optional<QString>& traceId) {
    Telemetry::instance().log(level, source, event, ctx, traceId);
  });
  return diagnostics;
}

UpdateTransferDiagnostics::UpdateTransferDiagnostics(TelemetrySink telemetry) : telemetry_(std::move(telemetry)) {}

void UpdateTransferDiagnostics::event(const QString& level, const QString& event, const QString& traceId,
                                      const Json& ctx) const {
  // Calling an empty std::function would throw, so without a sink the event is dropped.
  if (!telemetry_) return;
  const TelemetryLevel telemetryLevel = level == u"warn"    ? TelemetryLevel::warn
                                        : level == u"error" ? TelemetryLevel::error
                                                            : TelemetryLevel::info;
  // A context that is not an object is replaced by an empty one, so the sink receives an object in
  // either case.
  telemetry_(telemetryLevel, QStringLiteral("update.download"), event, ctx.is_object() ? ctx : Json::object(), traceId);
}

}  // namespace wendrake
