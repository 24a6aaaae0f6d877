#pragma once
// Turns a saved machine into a resolved route plan: the direct URL and candidates,
// a reachable direct address proven by signed probes (under a cooldown and a
// proven-direct memory), regional relays from a cache or a hedged fetch, and the
// hub's health when asked. Never connects and never fails for routing reasons.
// One planner per application; every caller shares its memories.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/models/daemon_route_policy.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/route/daemon_direct_reachability.h"
#include "app/services/route/regional_relay_cache.h"
#include "mesh_route/mesh_route_picker.h"
#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

struct Connection;
struct DaemonRouteStatus;
struct HubTreeSnapshot;
class DaemonDirectReachabilityProbe;
class DaemonRoutePlanTurns;
class DirectDaemonUrlCache;

// Consecutive failed direct selections per target and the network epoch of the last.
class DirectCooldownBackoff {
 public:
  static constexpr Millis kBase{10'000};
  static constexpr int kMaxExponent = 3;

  void recordUnreachable(const QString& target, int epoch);
  void recordReachable(const QString& target);
  bool isEpochStale(const QString& target, int epoch) const;
  int count(const QString& target) const;
  // 10 s for 0 and 1, then doubling up to 80 s.
  static Millis cooldownFor(int count);

 private:
  std::map<QString, int> counts_;
  std::map<QString, int> epochs_;
};

// What the planner reads of the rest of the application, at the moment of use.
struct DaemonRoutePlannerSources {
  std::function<std::optional<QString>()> hubUrl = [] { return std::optional<QString>(); };
  std::function<const HubTreeSnapshot*()> treeSnapshot = []() -> const HubTreeSnapshot* { return nullptr; };
  std::function<std::optional<QString>()> workspaceId = [] { return std::optional<QString>(); };
  std::function<int()> networkEpoch = [] { return 0; };
  // The shared daemon client's target when it is authenticated over "direct" for this
  // connection id, else none.
  std::function<std::optional<QString>(const QString& connectionId)> liveDirectUrl =
      [](const QString&) { return std::optional<QString>(); };
  std::function<const DaemonRouteStatus*()> routeStatus = []() -> const DaemonRouteStatus* { return nullptr; };
  std::function<bool()> hubHealthFresh = [] { return true; };
  // Refreshes the account token when due and gives it (none or empty: no request).
  std::function<QCoro::Task<std::optional<QString>>()> freshAccessToken =
      []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  std::function<std::shared_ptr<const DaemonDirectReachabilityProbe>()> probe;
  std::function<DirectDaemonUrlCache*()> urlCache = []() -> DirectDaemonUrlCache* { return nullptr; };
  // Whether a loopback direct URL counts as usable: only end-to-end tests say yes.
  std::function<bool()> allowLoopbackDirect = [] { return false; };
  std::function<void(const QString& level, const QString& event, const Json& ctx)> telemetry;
};

struct DaemonRoutePlanOptions {
  bool applyDirectCooldown = true;
  bool gateHubProxyOnHealth = false;
  int hubMaxAttempts = 3;
  bool waitForTopology = true;
};

struct DirectSelection {
  bool proven = false;
  std::optional<QString> reason;
  std::optional<QString> url;
  // A signature verified for the URL on this network, and the address that answered
  // it (none for an address literal or TLS).
  DaemonIdentity identity = DaemonIdentity::unverified;
  std::optional<QString> verifiedAddress;
};

class DaemonRoutePlanner {
 public:
  static constexpr Millis kTopologyWait{3'000};
  static constexpr Millis kTopologyPoll{250};
  static constexpr Millis kRelayHedge{1'000};
  static constexpr Millis kRelayConnectTimeout{4'000};
  static constexpr Millis kRelayResponseTimeout{8'000};
  static constexpr int kMaxDirectCandidates = 6;
  static constexpr int kParallelProbes = 4;
  static constexpr Millis kFastDirect{150};
  static constexpr Millis kGrace{400};
  static constexpr Millis kLanProbeBudget{1'200};
  static constexpr Millis kOtherProbeBudget{2'500};
  static constexpr qint64 kProvenDirectMaxAgeMs = 10'000;

  explicit DaemonRoutePlanner(DaemonRoutePlannerSources sources);
  ~DaemonRoutePlanner();

  // Its sources went (their container is disposed) while plans may still run in the
  // coroutines that hold the planner: each ends at its next step with an empty plan
  // and reads no source again.
  void dispose();

  static QString daemonTargetFor(const Connection& connection);

  QCoro::Task<DaemonResolvedRoutePlan> buildPlan(Connection connection, Millis directTimeout, Millis hubTimeout,
                                                 DaemonRoutePlanOptions options = {});
  QCoro::Task<std::optional<QString>> resolveDirectWsUrlForConnection(Connection connection, bool waitForTopology);

  std::optional<QString> derivedDirectWsUrlFor(const Connection& connection) const;
  QStringList derivedDirectWsCandidatesFor(const Connection& connection) const;
  QStringList orderedDirectCandidates(const Connection& connection, const std::optional<QString>& resolved) const;
  bool usableDirectWebSocketUrl(const QString& url) const;
  std::optional<QString> daemonPublicKeyFor(const Connection& connection) const;

  QCoro::Task<DirectSelection> selectReachableDirect(bool applyCooldown, QStringList candidates,
                                                     std::optional<QString> expectedDaemonId,
                                                     std::optional<QString> expectedPublicKeyBase64,
                                                     std::optional<QString> liveDirectUrl, DaemonRoutePolicy policy,
                                                     QString target);
  std::optional<QString> directRouteCooldownReason(DaemonRoutePolicy policy, const QString& target);

  // Single flight per key; never fails.
  Future<QStringList> refreshRelay(const QString& key, const QString& target,
                                   const std::optional<QString>& workspaceId);
  QCoro::Task<RelayFetchResult> fetchRelayManifest(QString target, std::optional<QString> workspaceId);

  // One plan per machine at a time: connections to one machine take turns here.
  DaemonRoutePlanTurns& planTurns() { return *planTurns_; }
  // The key of the connection's machine in planTurns(), read from the current sources.
  QString planTurnKeyFor(const Connection& connection) const;
  // Plans built so far (each buildPlan call counts once).
  int plansBuilt() const { return plansBuilt_; }

  RegionalRelayCache& relayCache() { return relayCache_; }
  DirectCooldownBackoff& backoff() { return backoff_; }
  mesh_route::MeshRoutePicker& directPickerFor(const QString& target);

 private:
  struct ProvenDirect {
    qint64 atMs = 0;
    int epoch = 0;
    QString url;
    DaemonIdentity identity = DaemonIdentity::unverified;
    std::optional<QString> verifiedAddress;
  };
  struct SelectionRun;

  void rememberProvenDirect(const QString& target, const QString& url, int epoch, DaemonIdentity identity,
                            std::optional<QString> verifiedAddress);
  std::optional<std::pair<qint64, ProvenDirect>> carryableProvenDirect(const QString& target, int epoch) const;
  QCoro::Task<void> probeCandidate(std::shared_ptr<SelectionRun> run, int index);
  void settle(const std::shared_ptr<SelectionRun>& run);
  void report(const QString& level, const QString& event, const Json& ctx) const;

  DaemonRoutePlannerSources sources_;
  int probeGeneration_ = 0;
  std::map<QString, ProvenDirect> provenDirect_;
  DirectCooldownBackoff backoff_;
  std::map<QString, std::unique_ptr<mesh_route::MeshRoutePicker>> pickers_;
  RegionalRelayCache relayCache_;
  std::map<QString, Future<QStringList>> relayInFlight_;
  std::unique_ptr<DaemonRoutePlanTurns> planTurns_;
  int plansBuilt_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
