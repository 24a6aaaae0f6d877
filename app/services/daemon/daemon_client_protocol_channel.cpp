#include "app/services/daemon/daemon_client_protocol_channel.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_route_plan.h"

namespace wendrake {

void DaemonClientProtocolChannel::recordRoutePlan(const DaemonRoutePlan& plan) { client_.recordRoutePlan(plan); }

void DaemonClientProtocolChannel::recordRouteAttemptConnected(const DaemonRouteAttempt& attempt, int tries) {
  client_.recordRouteAttemptConnected(attempt, tries);
}

void DaemonClientProtocolChannel::recordRouteAttemptUnavailable(const DaemonRouteAttempt& attempt, int tries,
                                                                std::optional<QString> reason, bool authFailure) {
  client_.recordRouteAttemptUnavailable(attempt, tries, std::move(reason), authFailure);
}

QCoro::Task<void> DaemonClientProtocolChannel::disconnect() { return client_.disconnect(); }

DaemonTransportSnapshot DaemonClientProtocolChannel::transportSnapshot() const {
  return client_.transportSnapshot();
}

void DaemonClientProtocolChannel::onServerError(std::function<void(const QString&)> callback) {
  client_.setOnServerError(std::move(callback));
}

void DaemonClientProtocolChannel::onDisconnect(std::function<void()> callback) {
  client_.setOnDisconnect(std::move(callback));
}

}  // namespace wendrake
