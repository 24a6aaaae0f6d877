#pragma once
// Turns network outcomes into telemetry and usage counts: the hub client's WebSocket
// and HTTPS fetches, the daemon client's connects, authentication and disconnects.
// Every connection event also counts as one sent byte of "connection_lifecycle".

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>

#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/data_usage_models.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

struct ConnectionEventOptions {
  Json ctx = Json::object();  // its entries replace those of the same key
  std::optional<Millis> elapsed;
  bool ok = true;  // false logs at warn level
  std::optional<QString> reason;
};

struct HttpResultOptions {
  std::optional<QString> error;
  bool ok = true;
  bool recordUsage = false;  // count responseBytes as received bytes of the category
  qint64 responseBytes = 0;
  std::optional<int> statusCode;
};

class NetworkUsageDiagnostics {
 public:
  using UsageRecorder = std::function<void(UsageCategory, qint64 rxBytes, qint64 txBytes)>;
  using TelemetrySink =
      std::function<void(TelemetryLevel, const QString& source, const QString& event, const Json& ctx)>;

  // Over DataUsageService::instance() and Telemetry::instance().
  static NetworkUsageDiagnostics& instance();
  NetworkUsageDiagnostics(UsageRecorder usage, TelemetrySink telemetry);

  // Source "network.connection". Event names: "connect_start", "opened",
  // "socket_opened", "auth_ok", "auth_failed", "connect_failed", "closed", "error",
  // "disconnect", "disconnected"; transports "hub_ws", "daemon_ws", ...
  void connectionEvent(const QString& event, const std::optional<QString>& target, const QString& transport,
                       const ConnectionEventOptions& options = {}) const;

  // Source "network.http", the operation as the event.
  void httpResult(UsageCategory category, Millis elapsed, const QString& operation, const QUrl& address,
                  const HttpResultOptions& options = {}) const;

 private:
  UsageRecorder usage_;
  TelemetrySink telemetry_;
};

}  // namespace wendrake
