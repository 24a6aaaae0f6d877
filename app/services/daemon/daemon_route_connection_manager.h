#pragma once
// Connects one DaemonClient over a route plan: every attempt in turn, each tried up to
// its own limit with a pause growing by 300 ms, with a capability token per try, and
// every step recorded in the client's route status. Made for one connect; gives up at
// the next check once `isCurrent` says the caller no longer owns the connect. Never
// raises for a failed route.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_client_protocol_channel.h"
#include "app/services/daemon/daemon_route_executor.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct DaemonRouteConnectionResult {
  DaemonRouteExecutionResult execution;
  bool connected() const { return execution.succeeded(); }
  std::optional<DaemonRouteAttempt> successfulAttempt() const { return execution.successfulAttempt(); }
};

class DaemonRouteConnectionManager {
 public:
  static constexpr Millis kRetryStep{300};
  using TokenFor = std::function<QCoro::Task<QString>(const DaemonRouteAttempt&)>;
  using OnConnected = std::function<void(DaemonClientProtocolChannel&, const DaemonRouteAttempt&)>;

  // The client outlives the manager.
  explicit DaemonRouteConnectionManager(DaemonClient& client) : channel_(client) {}

  QCoro::Task<DaemonRouteConnectionResult> connect(DaemonRoutePlan plan, std::optional<QString> accessToken,
                                                   QString connectionId, std::function<bool()> isCurrent,
                                                   TokenFor tokenFor, std::optional<QString> workspaceId,
                                                   OnConnected onConnected = {});

 private:
  struct Request {
    std::optional<QString> accessToken;
    QString connectionId;
    std::function<bool()> isCurrent;
    TokenFor tokenFor;
    std::optional<QString> workspaceId;
    OnConnected onConnected;
  };
  QCoro::Task<bool> _connectAttempt(DaemonRouteAttempt attempt, std::shared_ptr<Request> request);

  DaemonClientProtocolChannel channel_;
};

}  // namespace wendrake
