/*
 * Forwards network outcomes to two injected callbacks, one counting usage and one writing
 * telemetry. Both methods count usage first, then build a JSON context and hand it to the
 * telemetry sink, at warn level when the outcome is not ok. Either callback may be empty, which
 * drops that half of the work. The shared instance binds them to the process-wide services.
 */
#include "app/services/usage/network_usage_diagnostics.h"

#include "app/services/usage/data_usage_service.h"

namespace wendrake {

NetworkUsageDiagnostics& NetworkUsageDiagnostics::instance() {
  // Built on the first call. The lambdas look up the services each time they run, so constructing
  // this object does not touch either service.
  static NetworkUsageDiagnostics diagnostics(
      [](UsageCategory category, qint64 rx, qint64 tx) { DataUsageService::instance().recordBytes(category, rx, tx); },
      [](TelemetryLevel level, const QString& source, const QString& event, const Json& ctx) {
        Telemetry::instance().log(level, source, event, ctx);
      });
  return diagnostics;
}

NetworkUsageDiagnostics::NetworkUsageDiagnostics(UsageRecorder usage, TelemetrySink telemetry)
    : usage_(std::move(usage)), telemetry_(std::move(telemetry)) {}

void NetworkUsageDiagnostics::connectionEvent(const QString& event, const std::optional<QString>& target,
                                              const QString& transport, const ConnectionEventOptions& options) const {
  // Counted whatever the outcome, so failed attempts are included.
  if (usage_) usage_(UsageCategory::connectionLifecycle, 0, 1);
  Json ctx = Json::object();
  ctx["transport"] = transport.toStdString();
  if (target && !target->isEmpty()) ctx["target"] = target->toStdString();
  if (options.reason && !options.reason->isEmpty()) ctx["reason"] = options.reason->toStdString();
  if (options.elapsed) ctx["elapsed_ms"] = options.elapsed->count();
  // This runs after the fixed keys are set, since the caller's entries must win. A ctx that is not
  // an object adds nothing.
  if (options.ctx.is_object()) {
    for (auto it = options.ctx.begin(); it != options.ctx.end(); ++it) ctx[it.key()] = it.value();
  }
  if (telemetry_) {
    telemetry_(options.ok ? TelemetryLevel::info : TelemetryLevel::warn, QStringLiteral("network.connection"), event,
               ctx);
  }
}

void NetworkUsageDiagnostics::httpResult(UsageCategory category, Millis elapsed, const QString& operation,
                                         const QUrl& address, const HttpResultOptions& options) const {
  // Without recordUsage the size still appears as rx_bytes in the telemetry but is not added to
  // the usage counts.
  if (options.recordUsage && options.responseBytes > 0 && usage_) usage_(category, options.responseBytes, 0);
  const QString scheme = address.scheme();
  int port = address.port();
  // QUrl gives -1 for a missing port. That and the scheme's default both become 0, so https with
  // no port and https on 443 log alike, while 8443 stays.
  if (port < 0 || (scheme == u"http" && port == 80) || (scheme == u"https" && port == 443)) port = 0;
  Json ctx = Json::object();
  ctx["op"] = operation.toStdString();
  ctx["category"] = usageCategoryWireName(category).toStdString();
  ctx["scheme"] = scheme.toStdString();
  ctx["host"] = address.host().toStdString();
  ctx["port"] = port;
  ctx["path"] = address.path().toStdString();
  if (options.statusCode) ctx["status"] = *options.statusCode;
  ctx["rx_bytes"] = options.responseBytes;
  ctx["tx_bytes"] = 0;
  ctx["elapsed_ms"] = elapsed.count();
  if (options.error && !options.error->isEmpty()) ctx["error"] = options.error->toStdString();
  if (telemetry_) {
    telemetry_(options.ok ? TelemetryLevel::info : TelemetryLevel::warn, QStringLiteral("network.http"), operation, ctx);
  }
}

}  // namespace wendrake
