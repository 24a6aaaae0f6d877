#pragma once
// The narrow face of one DaemonClient that route connectors use: route status
// records, disconnect, the transport snapshot and the two callbacks. Anything else
// (connecting over an attempt, marking it connecting) goes to the client itself.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"

namespace wendrake {

class DaemonClient;
struct DaemonRouteAttempt;
struct DaemonRoutePlan;

class DaemonClientProtocolChannel {
 public:
  // The client outlives the channel.
  explicit DaemonClientProtocolChannel(DaemonClient& client) : client_(client) {}

  DaemonClient& client() const { return client_; }

  void recordRoutePlan(const DaemonRoutePlan& plan);
  void recordRouteAttemptConnected(const DaemonRouteAttempt& attempt, int tries);
  void recordRouteAttemptUnavailable(const DaemonRouteAttempt& attempt, int tries,
                                     std::optional<QString> reason = std::nullopt, bool authFailure = false);
  QCoro::Task<void> disconnect();
  DaemonTransportSnapshot transportSnapshot() const;
  void onServerError(std::function<void(const QString&)> callback);
  void onDisconnect(std::function<void()> callback);

 private:
  DaemonClient& client_;
};

}  // namespace wendrake
