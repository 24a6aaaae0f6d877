#pragma once
// The derived view of how the current machine is reached, the per-URL direct probe
// that feeds it, the route history recorded from it, and the session state it reads.

#include <optional>

#include <QString>

#include "app/services/route/daemon_direct_reachability.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/session/session_state.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// The session's record as the topology reads it. The session service publishes into
// it; until that runs it stays the empty session.
class SessionStateSource : public Notifier<SessionState> {
 public:
  void publish(SessionState next) { setState(std::move(next)); }
};
extern NotifierProvider<SessionStateSource> sessionStateSourceProvider;  // keepAlive

// One direct probe's result as it arrives.
struct DirectReachabilityValue {
  enum class Phase { loading, failed, done };
  Phase phase = Phase::loading;
  std::optional<DaemonDirectReachabilityResult> result;  // for done
  QString error;                                         // for failed
  bool operator==(const DirectReachabilityValue&) const = default;
};

// Probes its URL once with the defaults (900 ms, no identity check) and stays alive
// for 20 s after it is created, then goes once nothing watches it.
class DirectReachabilityNotifier : public Notifier<DirectReachabilityValue> {
 public:
  static constexpr Millis kKeepAlive{20'000};
  DirectReachabilityNotifier(Ref& ref, std::optional<QString> url);

 private:
  QCoro::Task<void> run(std::optional<QString> url);

  KeepAliveLink link_;
  Timer keepAliveTimer_;  // closes link_; cancelled with the holder
  AliveFlag alive_;
};
extern NotifierProviderFamily<DirectReachabilityNotifier, std::optional<QString>> daemonDirectReachabilityProvider;

extern Provider<DaemonTopologyState> daemonTopologyProvider;
extern NotifierProvider<DaemonRouteHistoryNotifier> daemonRouteHistoryProvider;

}  // namespace wendrake
