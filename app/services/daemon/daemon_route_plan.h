#pragma once
// The planned ways to reach one daemon: single attempts, the ordered plan a routing
// policy gives, and the planner's result with the inputs it was built from. Values;
// every reordering returns a new plan and leaves the one it was called on alone.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/models/daemon_route_policy.h"
#include "app/services/daemon/daemon_route_endpoint.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

// One planned way to connect. Attempts have no value equality: each is minted with a
// serial of its own, which copies keep, and "the same attempt" means the same serial.
struct DaemonRouteAttempt {
  DaemonRouteKind kind = DaemonRouteKind::directWebSocket;
  QString daemonTarget;
  std::optional<QString> directUrl;
  std::optional<QString> relayUrl;
  std::optional<QString> hubUrl;
  Millis timeout{0};
  int maxAttempts = 1;
  // What the reachability probe proved of a direct address (unverified unless it did).
  DaemonIdentity identity = DaemonIdentity::unverified;
  // The address whose answer proved it, when the direct address is a plain ws:// name.
  std::optional<QString> verifiedAddress;

  static constexpr Millis kRegionalRelayTimeout{6000};

  static DaemonRouteAttempt direct(const QString& directUrl, const QString& daemonTarget, Millis timeout,
                                   DaemonIdentity identity = DaemonIdentity::unverified,
                                   std::optional<QString> verifiedAddress = std::nullopt);
  // Always 6 s and one try.
  static DaemonRouteAttempt regionalRelay(const QString& relayUrl, const QString& daemonTarget);
  static DaemonRouteAttempt hubProxy(const QString& hubUrl, int maxAttempts, const QString& daemonTarget,
                                     Millis timeout);
  // Not planned by `DaemonRoutePlan::build`; for callers that reach a daemon over P2P.
  static DaemonRouteAttempt webRtc(const QString& hubUrl, const QString& daemonTarget, Millis timeout);

  QString routeName() const { return daemonRouteName(kind); }
  // The direct endpoint to dial: a verified plain ws:// name goes to the address that
  // proved it and nowhere else; without that address the name is an unverified target.
  DaemonRouteEndpoint directEndpoint() const;
  quint64 serial() const { return serial_; }
  bool isSameAttempt(const DaemonRouteAttempt& other) const { return serial_ == other.serial_; }
  // The same route under a fresh serial (a new attempt object).
  DaemonRouteAttempt fresh() const;

 private:
  // Every route's common fields, under a fresh serial.
  DaemonRouteAttempt(DaemonRouteKind k, const QString& target, Millis timeoutAfter, int attempts);
  quint64 serial_ = 0;
};

struct DaemonRoutePlan {
  DaemonRoutePolicy policy = DaemonRoutePolicy::autoRoute;
  QString target;
  std::vector<DaemonRouteAttempt> attempts;
  std::optional<QString> error;    // only on a plan without attempts
  std::optional<QString> warning;  // a remark that does not stop the plan

  struct Inputs {
    DaemonRoutePolicy policy = DaemonRoutePolicy::autoRoute;
    QString target;
    std::optional<QString> directUrl;
    std::optional<QString> directUnavailableReason;
    Millis directTimeout{0};
    // Identity of the direct address, carried into its attempt.
    DaemonIdentity directIdentity = DaemonIdentity::unverified;
    std::optional<QString> directVerifiedAddress;
    QStringList regionalRelayUrls;
    std::optional<QString> hubUrl;
    Millis hubTimeout{0};
    int hubMaxAttempts = 1;
    bool hubProxyAllowed = true;
  };
  // Never fails: a policy that cannot be served gives a plan without attempts whose
  // error says why.
  static DaemonRoutePlan build(const Inputs& inputs);

  bool canAttempt() const { return !attempts.empty(); }
  bool hasDirect() const { return has(DaemonRouteKind::directWebSocket); }
  bool hasRegionalRelay() const { return has(DaemonRouteKind::regionalRelayWebSocket); }
  bool hasHubProxy() const { return has(DaemonRouteKind::hubProxyWebSocket); }
  // Route names joined by " -> "; "none" without attempts.
  QString routeSummary() const;
  bool contains(const DaemonRouteAttempt& attempt) const;

  // This very attempt first, the others in their order; unchanged for fewer than two
  // attempts or an attempt that is not in the plan.
  DaemonRoutePlan preferringAttempt(const DaemonRouteAttempt& attempt) const;
  // Attempts of that route name (trimmed) first, in their order; unchanged when none matches.
  DaemonRoutePlan preferringRouteLabel(const std::optional<QString>& label) const;
  DaemonRoutePlan withoutWebRtc() const;
  // Highest score first; equal scores keep their plan order.
  DaemonRoutePlan reorderedByScore(const std::function<double(const DaemonRouteAttempt&)>& score) const;

 private:
  bool has(DaemonRouteKind kind) const;
  DaemonRoutePlan withAttempts(std::vector<DaemonRouteAttempt> next) const;
};

struct DaemonResolvedRoutePlan {
  QString target;
  std::optional<QString> hubUrl;
  std::optional<QString> directUrl;
  QStringList regionalRelayUrls;
  std::optional<QString> directUnavailableReason;
  DaemonRoutePlan plan;

  // "target", "summary", "direct_url" (null when none), "direct_unavailable" (when
  // known), "regional_relay" (when any), "regional_relay_candidates" (when more than
  // one), "hub_proxy".
  Json contextFields() const;
};

}  // namespace wendrake
