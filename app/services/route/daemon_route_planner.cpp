/*
 * Works out how to reach a daemon: a direct WebSocket URL chosen by racing probes, regional relay
 * URLs fetched from the hub, and the hub itself as the last input to the plan. buildPlan() drives
 * this: it gathers direct candidates, starts a relay refresh beside the probes, and feeds both
 * results to DaemonRoutePlan::build(). Probes of one selection share a SelectionRun, which
 * settle() decides once. Back-off counts, proven URLs, pickers and the relay cache outlive a
 * single plan. Coroutines take a weak pointer to alive_ and test it after each await before
 * touching members again, and a new await needs the same test.
 */
#include "app/services/route/daemon_route_planner.h"

#include <algorithm>
#include <deque>

#include <QUrl>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/hub/hub_url.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/route/daemon_route_plan_turns.h"
#include "app/services/route/direct_daemon_url_cache.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/utils/optional_text.h"
#include "mesh_route/direct_endpoint.h"
#include "runtime/async/await_within.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

const QString kPlannerSource = QStringLiteral("daemon.route_planner");

Json plannerJsonOr(const std::optional<QString>& text) { return text ? Json(json::toStd(*text)) : Json(); }

bool isPlainWsUrl(const QString& url) { return QUrl(url).scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0; }

}  // namespace

// ---- back-off ----

void DirectCooldownBackoff::recordUnreachable(const QString& target, int epoch) {
  // A missing target starts at zero, so the first failure stores 1. The epoch beside it is that of
  // the latest failure and ties the whole count to one network.
  counts_[target] += 1;
  epochs_[target] = epoch;
}

void DirectCooldownBackoff::recordReachable(const QString& target) {
  counts_.erase(target);
  epochs_.erase(target);
}

bool DirectCooldownBackoff::isEpochStale(const QString& target, int epoch) const {
  const auto it = epochs_.find(target);
  // A target with no recorded failure is never stale. A failure recorded in epoch 4 is stale once
  // the caller asks with epoch 5, or with any other differing number.
  return it != epochs_.end() && it->second != epoch;
}

int DirectCooldownBackoff::count(const QString& target) const {
  const auto it = counts_.find(target);
  return it == counts_.end() ? 0 : it->second;
}

Millis DirectCooldownBackoff::cooldownFor(int count) {
  if (count <= 1) return kBase;
  // Doubles with each failure after the first: count 2 gives kBase * 2 and count 3 gives kBase *
  // 4, as far as kMaxExponent allows. The clamp also keeps the shift within the width of int
  // however high the count climbs.
  return kBase * (1 << std::min(count - 1, kMaxExponent));
}

// ---- planner ----

DaemonRoutePlanner::DaemonRoutePlanner(DaemonRoutePlannerSources sources)
    : sources_(std::move(sources)), planTurns_(std::make_unique<DaemonRoutePlanTurns>()) {}

DaemonRoutePlanner::~DaemonRoutePlanner() { dispose(); }

// Dropping the token is the whole shutdown: coroutines still in flight find their weak pointer
// empty when they resume and return without using the planner. Calling it twice does no harm,
// which the destructor relies on after an explicit dispose().
void DaemonRoutePlanner::dispose() { alive_.reset(); }

void DaemonRoutePlanner::report(const QString& level, const QString& event, const Json& ctx) const {
  // A telemetry hook in the sources replaces the shared service entirely, so an event goes to one
  // of them and not to both.
  if (sources_.telemetry) {
    sources_.telemetry(level, event, ctx);
    return;
  }
  if (level == QLatin1String("warn")) {
    Telemetry::instance().warn(kPlannerSource, event, ctx);
  } else {
    Telemetry::instance().info(kPlannerSource, event, ctx);
  }
}

QString DaemonRoutePlanner::planTurnKeyFor(const Connection& connection) const {
  // After dispose() the sources are no longer asked, and the bare target serves as the key.
  if (!alive_) return daemonTargetFor(connection);
  return DaemonRoutePlanTurns::keyFor(daemonTargetFor(connection), trimmedOrNone(sources_.hubUrl()),
                                      sources_.workspaceId(), daemonRoutePolicyValue(connection.daemonRoutePolicy));
}

QString DaemonRoutePlanner::daemonTargetFor(const Connection& connection) {
  // Takes the first non-empty of daemon id, hub node name and display name. With an empty id and
  // node name "box1" the target is "box1". Cooldowns, proven URLs, pickers and relay entries are
  // filed under this text, so changing the order would detach a connection from what was learned
  // about it.
  if (connection.daemonId && !connection.daemonId->isEmpty()) return *connection.daemonId;
  if (connection.hubNodeName && !connection.hubNodeName->isEmpty()) return *connection.hubNodeName;
  return connection.name;
}

bool DaemonRoutePlanner::usableDirectWebSocketUrl(const QString& url) const {
  return isUsableDirectWebSocketUrl(url, sources_.allowLoopbackDirect());
}

std::optional<QString> DaemonRoutePlanner::derivedDirectWsUrlFor(const Connection& connection) const {
  const HubTreeSnapshot* snapshot = sources_.treeSnapshot();
  if (!snapshot) return std::nullopt;
  for (const HubTreeMachine& machine : snapshot->machines) {
    // A matching machine without a usable primary URL does not end the search; later matches still
    // get a look.
    if (!connectionMatchesHubMachine(connection, machine)) continue;
    const QString url = machine.primaryDirectDaemonWsUrl().value_or(QString()).trimmed();
    if (!url.isEmpty() && usableDirectWebSocketUrl(url)) return url;
  }
  return std::nullopt;
}

QStringList DaemonRoutePlanner::derivedDirectWsCandidatesFor(const Connection& connection) const {
  QStringList out;
  const HubTreeSnapshot* snapshot = sources_.treeSnapshot();
  if (!snapshot) return out;
  for (const HubTreeMachine& machine : snapshot->machines) {
    if (!connectionMatchesHubMachine(connection, machine)) continue;
    for (const QString& raw : machine.directWebSocketUrls) {
      const QString url = raw.trimmed();
      if (!url.isEmpty() && usableDirectWebSocketUrl(url) && !out.contains(url)) out.push_back(url);
    }
    // Only the first matching machine contributes its URLs, even when none of them was usable.
    break;
  }
  return out;
}

// Merges the possible direct URLs in order of preference: the connection's own, those of the hub
// tree, then the resolved one. The order matters later, because settle() treats the index as
// priority and the first entry is the fallback URL when no probe wins.
QStringList DaemonRoutePlanner::orderedDirectCandidates(const Connection& connection,
                                                        const std::optional<QString>& resolved) const {
  QStringList out;
  const auto add = [&](const QString& raw) {
    const QString url = raw.trimmed();
    // Compared after trimming, so the resolved URL, which often equals the connection's own or a
    // tree URL, takes up just one probe.
    if (!url.isEmpty() && usableDirectWebSocketUrl(url) && !out.contains(url)) out.push_back(url);
  };
  add(connection.directDaemonWsUrl.value_or(QString()));
  for (const QString& url : derivedDirectWsCandidatesFor(connection)) add(url);
  add(resolved.value_or(QString()));
  if (out.size() > kMaxDirectCandidates) {
    report(QStringLiteral("warn"), QStringLiteral("direct_candidates_capped"),
         Json{{"kept", kMaxDirectCandidates}, {"dropped", out.size() - kMaxDirectCandidates}});
    // Cuts from the tail, so the resolved URL is the first to go and the connection's own URL
    // stays.
    out = out.mid(0, kMaxDirectCandidates);
  }
  return out;
}

std::optional<QString> DaemonRoutePlanner::daemonPublicKeyFor(const Connection& connection) const {
  const HubTreeSnapshot* snapshot = sources_.treeSnapshot();
  if (!snapshot) return std::nullopt;
  for (const HubTreeMachine& machine : snapshot->machines) {
    // The first match decides, even if its key is blank; a blank key comes back as none.
    if (connectionMatchesHubMachine(connection, machine)) return trimmedOrNone(machine.daemonPublicKey);
  }
  return std::nullopt;
}

// Finds one direct URL, trying the connection's own, then the hub tree, then the cache of earlier
// finds. The first two are written to the cache under the target, so a later call can still answer
// when the tree is absent. With waitForTopology the tree is polled for up to kTopologyWait, but
// only if the connection has no usable URL itself.
QCoro::Task<std::optional<QString>> DaemonRoutePlanner::resolveDirectWsUrlForConnection(Connection connection,
                                                                                        bool waitForTopology) {
  std::weak_ptr<bool> alive = alive_;
  const QString target = daemonTargetFor(connection);
  const auto remember = [this](const QString& t, const QString& url) {
    if (DirectDaemonUrlCache* cache = sources_.urlCache()) cache->remember(t, url);
  };
  const QString own = connection.directDaemonWsUrl.value_or(QString()).trimmed();
  if (!own.isEmpty() && usableDirectWebSocketUrl(own)) {
    remember(target, own);
    co_return own;
  }
  if (waitForTopology) {
    // Monotonic time, so a change of the wall clock cannot stretch or cut the wait.
    const Millis start = Clock::current().monotonic();
    while (Clock::current().monotonic() - start < kTopologyWait) {
      if (std::optional<QString> derived = derivedDirectWsUrlFor(connection)) {
        remember(target, *derived);
        co_return derived;
      }
      co_await delay(kTopologyPoll);
      // The planner may have been disposed during the delay, and the next pass of the loop would
      // read sources_ through this.
      if (!alive.lock()) co_return std::nullopt;
    }
  }
  // Serves callers that do not wait, and gives the others one last look after the final poll delay
  // has run past the deadline.
  if (std::optional<QString> derived = derivedDirectWsUrlFor(connection)) {
    remember(target, *derived);
    co_return derived;
  }
  DirectDaemonUrlCache* cache = sources_.urlCache();
  co_return cache ? cache->urlFor(target) : std::nullopt;
}

mesh_route::MeshRoutePicker& DaemonRoutePlanner::directPickerFor(const QString& target) {
  auto& slot = pickers_[target];
  // Held by pointer, so a reference to a picker stays good while pickers for other targets are
  // added during a selection.
  if (!slot) slot = std::make_unique<mesh_route::MeshRoutePicker>(0);
  return *slot;
}

void DaemonRoutePlanner::rememberProvenDirect(const QString& target, const QString& url, int epoch,
                                              DaemonIdentity identity, std::optional<QString> verifiedAddress) {
  const qint64 now = Clock::current().wallMillis();
  provenDirect_[target] = ProvenDirect{now, epoch, url, identity, std::move(verifiedAddress)};
  // Each write also sweeps out aged entries of all targets, which keeps the map from growing with
  // targets no longer used. The entry just stored has age 0 and stays.
  for (auto it = provenDirect_.begin(); it != provenDirect_.end();) {
    it = now - it->second.atMs > kProvenDirectMaxAgeMs ? provenDirect_.erase(it) : std::next(it);
  }
}

std::optional<std::pair<qint64, DaemonRoutePlanner::ProvenDirect>> DaemonRoutePlanner::carryableProvenDirect(
    const QString& target, int epoch) const {
  const auto it = provenDirect_.find(target);
  // Proof from another network epoch is worthless here, since the same address may lead elsewhere
  // or nowhere.
  if (it == provenDirect_.end() || it->second.epoch != epoch) return std::nullopt;
  const qint64 age = Clock::current().wallMillis() - it->second.atMs;
  // A negative age means the wall clock was set back after the entry was stored; its real age is
  // then unknown, so it is not used.
  if (age < 0 || age > kProvenDirectMaxAgeMs) return std::nullopt;
  return std::make_pair(age, it->second);
}

// Returns the text explaining why direct probing should pause, or none when it may go ahead. It
// combines the last route status, which says when the direct attempt failed, with the back-off
// count, which says how long to pause. It also clears the count when the network has changed since
// the last failure.
std::optional<QString> DaemonRoutePlanner::directRouteCooldownReason(DaemonRoutePolicy policy, const QString& target) {
  if (policy == DaemonRoutePolicy::hubProxyOnly) return std::nullopt;
  const int epoch = sources_.networkEpoch();
  if (backoff_.isEpochStale(target, epoch)) {
    // Used here to forget the failures, not to claim success: a new network gets a fresh start
    // with no cooldown at all.
    backoff_.recordReachable(target);
    report(QStringLiteral("info"), QStringLiteral("cooldown_epoch_stale"),
         Json{{"target", json::toStd(target)}, {"epoch", epoch}});
    return std::nullopt;
  }
  const DaemonRouteStatus* status = sources_.routeStatus();
  // The status covers a single target, so a target other than the one last reported has no
  // cooldown to apply.
  if (!status || status->target != target) return std::nullopt;
  const qint64 now = Clock::current().wallMillis();
  for (const DaemonRouteAttemptStatus& attempt : status->attempts) {
    if (attempt.route != QLatin1String("direct")) continue;
    if (attempt.state != DaemonRouteAttemptState::failed && attempt.state != DaemonRouteAttemptState::unavailable) continue;
    // An authentication failure shows that the daemon was reached, so it is no ground to pause.
    // Without a completion time the remaining pause cannot be worked out.
    if (attempt.authFailure || !attempt.completedAtMs) continue;
    const qint64 cooldown = DirectCooldownBackoff::cooldownFor(backoff_.count(target)).count();
    const qint64 elapsed = now - *attempt.completedAtMs;
    // Elapsed time below zero comes from a wall clock set back, and is treated as no cooldown
    // rather than as a very long one.
    if (elapsed < 0 || elapsed >= cooldown) continue;
    const QString why = attempt.reason.value_or(
        attempt.state == DaemonRouteAttemptState::failed ? QStringLiteral("failed") : QStringLiteral("unavailable"));
    // With a cooldown of 30000 ms and a failure 12000 ms ago, for example, the text ends in "retry
    // in 18000ms".
    return QStringLiteral("Direct route cooling down after ") + why + QStringLiteral("; retry in ") +
           QString::number(cooldown - elapsed) + QStringLiteral("ms");
  }
  return std::nullopt;
}

// ---- reachable direct selection ----

struct DaemonRoutePlanner::SelectionRun {
  // What one probe found. An entry's index in the vector is its priority, with 0 the most
  // preferred.
  struct Candidate {
    QString url;
    bool finished = false;
    bool reachable = false;
    // Set when a newer selection took over before this probe ended; its result then says nothing
    // about the address.
    bool superseded = false;
    // Answered as someone else, or could not be checked: a live socket never overrules it.
    bool identityFailure = false;
    bool verified = false;
    std::optional<QString> verifiedAddress;
    std::optional<QString> reason;
    std::optional<qint64> rttMs;
    // Being reachable is not enough: a daemon that failed the identity rule can never win.
    bool usable() const { return finished && reachable && !identityFailure; }
  };
  std::vector<Candidate> candidates;
  std::optional<int> winner;
  bool decided = false;
  bool graceArmed = false;
  bool graceSpent = false;
  Timer grace;
  Completer<void> done;
  int generation = 0;
  // Counts idle permits only. One passed straight to a waiter is never added here, so no more than
  // kParallelProbes probes run at once.
  int freePermits = kParallelProbes;
  std::deque<Completer<void>> waiters;
  std::shared_ptr<const DaemonDirectReachabilityProbe> probe;
  DaemonProbeIdentity identity;
  mesh_route::MeshRoutePicker* picker = nullptr;

  void release() {
    if (!waiters.empty()) {
      // The permit goes directly to the oldest waiter. Raising freePermits as well would let a
      // further probe in beside the one resumed here.
      Completer<void> next = waiters.front();
      waiters.pop_front();
      next.complete();
    } else {
      ++freePermits;
    }
  }
  std::optional<int> fastest() const {
    std::optional<int> best;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
      const Candidate& c = candidates[static_cast<std::size_t>(i)];
      if (!c.usable()) continue;
      // The strict comparison leaves ties with the lower index, that is, the preferred candidate.
      // A missing time counts as 0 and so beats any measured one above it.
      if (!best || c.rttMs.value_or(0) < candidates[static_cast<std::size_t>(*best)].rttMs.value_or(0)) best = i;
    }
    return best;
  }
  void decide(std::optional<int> w) {
    // Several paths can try to decide: the last probe, the grace timer, or a disposed planner. The
    // first one stands, and done is completed only once.
    if (decided) return;
    decided = true;
    winner = w;
    grace.stop();
    done.complete();
  }
};

// Called after each probe to see whether the selection can end. It walks the candidates by
// priority: a pending one blocks those behind it, an unusable one is skipped, and a usable one
// either wins at once or opens a grace period. So a quick answer from index 1 waits while index 0
// is pending, and wins as soon as index 0 fails.
void DaemonRoutePlanner::settle(const std::shared_ptr<SelectionRun>& run) {
  if (run->decided) return;
  const bool allFinished = std::all_of(run->candidates.begin(), run->candidates.end(),
                                       [](const SelectionRun::Candidate& c) { return c.finished; });
  // With nothing left to wait for, speed alone counts. If index 0 took 400 ms and index 1 took 90
  // ms, and no decision fell earlier, index 1 wins. If none is usable, the decision is no winner.
  if (allFinished) {
    run->decide(run->fastest());
    return;
  }
  for (int i = 0; i < static_cast<int>(run->candidates.size()); ++i) {
    const SelectionRun::Candidate& c = run->candidates[static_cast<std::size_t>(i)];
    if (!c.finished) return;
    if (!c.usable()) continue;
    if (!c.rttMs || *c.rttMs <= kFastDirect.count()) {
      run->decide(i);
      return;
    }
    // The best-placed usable candidate is slow, so the rest get kGrace to beat it. The flag keeps
    // later calls from restarting the timer and pushing the decision out.
    if (!run->graceArmed) {
      run->graceArmed = true;
      // The run owns the timer and the timer owns this callback, so a strong pointer here would
      // keep the run alive through itself.
      std::weak_ptr<SelectionRun> weak = run;
      run->grace.start(kGrace, [weak] {
        auto r = weak.lock();
        if (!r || r->decided) return;
        r->graceSpent = true;
        r->decide(r->fastest());
      });
    }
    return;
  }
}

// Probes one candidate and records the result in the run. It first gets a permit, then probes
// within a time budget, returns the permit, files the result and calls settle(). The shared
// pointer keeps the run alive for probes that end after the decision; they still update the
// picker, while settle() returns at once.
QCoro::Task<void> DaemonRoutePlanner::probeCandidate(std::shared_ptr<SelectionRun> run, int index) {
  std::weak_ptr<bool> alive = alive_;
  if (run->freePermits > 0) {
    --run->freePermits;
  } else {
    Completer<void> permit;
    run->waiters.push_back(permit);
    co_await permit.future();
  }
  // A disposed planner still ends the run: its selection waits for a decision.
  if (!alive.lock()) {
    run->decide(std::nullopt);
    co_return;
  }
  // A newer selection started while this probe waited for its permit, so the network call is
  // skipped. The permit must still be passed on, and the candidate marked finished, or the old
  // selection would never end.
  if (probeGeneration_ != run->generation) {
    run->release();
    auto& c = run->candidates[static_cast<std::size_t>(index)];
    c.finished = c.superseded = true;
    settle(run);
    co_return;
  }
  const QString url = run->candidates[static_cast<std::size_t>(index)].url;
  const Millis budget = mesh_route::classifyDirectHost(url) == mesh_route::DirectAddressClass::privateLan
                            ? kLanProbeBudget
                            : kOtherProbeBudget;
  // Taken after the permit, so the time spent queueing does not make a candidate look slow.
  const Millis started = Clock::current().monotonic();
  const std::optional<QString> urlArg = url;
  const DaemonProbeIdentity identity = run->identity;
  auto task = run->probe->probeWithin(urlArg, budget, identity);
  const DaemonDirectReachabilityResult result = co_await std::move(task);
  if (!alive.lock()) {
    run->decide(std::nullopt);
    co_return;
  }
  const qint64 elapsed = (Clock::current().monotonic() - started).count();
  // Given back before the result is judged, so the next queued probe need not wait for it and no
  // branch below can forget it.
  run->release();
  auto& c = run->candidates[static_cast<std::size_t>(index)];
  c.finished = true;
  // Checked before the state: even a reachable answer is set aside once superseded, and neither
  // the picker nor the reason is touched.
  if (probeGeneration_ != run->generation) {
    c.superseded = true;
  } else if (result.state == DaemonDirectReachabilityState::reachable) {
    c.reachable = true;
    c.rttMs = elapsed;
    c.verified = result.identityVerified;
    c.verifiedAddress = result.verifiedAddress;
    // Recorded before the identity rule below, so the picker keeps the measured time even for a
    // daemon this selection then refuses.
    run->picker->recordReachable(url, static_cast<int>(elapsed));
    // A plain ws:// link carries the daemon token in the clear: only to a daemon that
    // proved its identity.
    if (!c.verified && isPlainWsUrl(url)) {
      c.identityFailure = true;
      c.reason = QStringLiteral("identity unverified");
    }
  } else {
    c.reason = result.reason.value_or(daemonDirectReachabilityStateName(result.state));
    // Both states block the live-socket override in selectReachableDirect(); a mere timeout or
    // refusal does not.
    c.identityFailure = result.state == DaemonDirectReachabilityState::wrongIdentity ||
                        result.state == DaemonDirectReachabilityState::invalid;
    run->picker->recordUnreachable(url);
  }
  settle(run);
}

// Picks the direct URL to use and says whether it is proven. A probe winner comes first, then the
// URL of a live socket, then one proven recently on this network, and failing all of these the
// first candidate, unproven and with a reason. The last two fallbacks before that apply only under
// the conditions checked below.
QCoro::Task<DirectSelection> DaemonRoutePlanner::selectReachableDirect(
    bool applyCooldown, QStringList candidates, std::optional<QString> expectedDaemonId,
    std::optional<QString> expectedPublicKeyBase64, std::optional<QString> liveDirectUrl, DaemonRoutePolicy policy,
    QString target) {
  const std::optional<QString> first = candidates.isEmpty() ? std::nullopt : std::optional<QString>(candidates.front());
  // Neither case has anything to probe. Under hubProxyOnly with candidates the result is marked
  // proven without a probe, which keeps buildPlan() from waiting for relays on account of the
  // direct route.
  if (candidates.isEmpty() || policy == DaemonRoutePolicy::hubProxyOnly) {
    co_return DirectSelection{.proven = !candidates.isEmpty(), .url = first};
  }
  if (applyCooldown) {
    if (std::optional<QString> cooling = directRouteCooldownReason(policy, target)) {
      // The URL is still returned, together with the reason, so the plan can name the direct route
      // and say why it is unavailable.
      co_return DirectSelection{.proven = false, .reason = cooling, .url = first};
    }
  }
  mesh_route::MeshRoutePicker& picker = directPickerFor(target);
  std::vector<mesh_route::MeshRouteCandidate> picks;
  for (const QString& url : candidates) {
    picks.push_back({.id = url, .kind = mesh_route::MeshRouteKind::direct, .priority = 100,
                     .uri = QUrl(url).isValid() ? url : QString()});
  }
  picker.setCandidates(std::move(picks));

  auto run = std::make_shared<SelectionRun>();
  run->probe = sources_.probe ? sources_.probe() : nullptr;
  if (!run->probe) run->probe = std::make_shared<const DaemonDirectReachabilityProbe>();
  // The counter belongs to the planner and not to a target, so starting any selection supersedes
  // the one before it, even for another machine.
  run->generation = ++probeGeneration_;
  // Read before the probes start. Their results are filed under this epoch, so a network change
  // during probing does not pass old findings off as belonging to the new network.
  const int epoch = sources_.networkEpoch();
  run->identity = {expectedDaemonId, expectedPublicKeyBase64};
  run->picker = &picker;
  // The list must be complete before the first probe is spawned: settle() takes the vector as the
  // full set and would decide too early on a partial one.
  for (const QString& url : candidates) run->candidates.push_back({.url = url});
  for (int i = 0; i < static_cast<int>(candidates.size()); ++i) spawn(probeCandidate(run, i), "route planner probe");

  std::weak_ptr<bool> alive = alive_;
  co_await run->done.future();
  if (!alive.lock()) co_return DirectSelection{.url = first};
  run->grace.stop();

  const bool current = probeGeneration_ == run->generation;
  // A superseded run leaves the back-off alone, since its probes may have been cut off rather than
  // refused. Otherwise two selections close together could lengthen the cooldown of a reachable
  // daemon.
  if (current) {
    if (run->winner) {
      backoff_.recordReachable(target);
    } else {
      backoff_.recordUnreachable(target, epoch);
    }
  }
  std::optional<QString> reason;
  bool anySuperseded = false;
  bool anyIdentityFailure = false;
  for (const auto& c : run->candidates) {
    // Keeps the first reason in priority order, so the text speaks for the most preferred
    // candidate that gave one.
    if (!reason && c.reason) reason = c.reason;
    anySuperseded = anySuperseded || c.superseded;
    anyIdentityFailure = anyIdentityFailure || c.identityFailure;
  }
  // Superseded candidates carry no reason of their own, so "superseded" appears only when no probe
  // reported a real failure.
  if (!run->winner && !reason) reason = anySuperseded ? QStringLiteral("superseded") : QStringLiteral("unreachable");
  if (run->winner) reason.reset();

  // A live authenticated socket overrules failures of reachability only; an answer
  // from someone else, or one that could not be checked, stands.
  const std::optional<QString> live =
      !run->winner && !anyIdentityFailure ? trimmedOrNone(liveDirectUrl) : std::nullopt;
  std::optional<std::pair<qint64, ProvenDirect>> carried;
  // An earlier proof is carried over only when this run was interrupted. If any probe gave a
  // failure of its own, that newer finding outweighs the old proof.
  if (!run->winner && !live && reason == QStringLiteral("superseded")) carried = carryableProvenDirect(target, epoch);

  Json ctx = Json::object();
  ctx["target"] = json::toStd(target);
  std::optional<QString> selected;
  if (run->winner) selected = run->candidates[static_cast<std::size_t>(*run->winner)].url;
  else if (live) selected = live;
  else if (carried) selected = carried->second.url;
  ctx["selected"] = plannerJsonOr(selected);
  ctx["count"] = candidates.size();
  if (live) {
    ctx["live_socket"] = true;
    ctx["overruled"] = plannerJsonOr(reason);
  }
  if (carried) {
    ctx["carried"] = true;
    ctx["carried_age_ms"] = carried->first;
  }
  if (run->winner) {
    const auto& w = run->candidates[static_cast<std::size_t>(*run->winner)];
    ctx["selected_rtt"] = w.rttMs.value_or(-1);
    if (run->graceSpent) ctx["grace_spent"] = true;
    // Some candidate other than the first won, either by being faster or because those ahead of it
    // were not usable.
    if (*run->winner != 0) ctx["overtook_priority"] = true;
  }
  // Limits the event to the first twelve candidates, under the keys c0 to c11.
  for (int i = 0; i < std::min<int>(12, static_cast<int>(run->candidates.size())); ++i) {
    const auto& c = run->candidates[static_cast<std::size_t>(i)];
    const std::optional<int> rtt = picker.rttMs(c.url);
    QString line = c.url + QStringLiteral(" lan=") +
                   (mesh_route::isLanHost(c.url) ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral(" rtt=") + (rtt ? QString::number(*rtt) : QStringLiteral("-")) +
                   QStringLiteral(" quar=") +
                   (picker.isQuarantined(c.url) ? QStringLiteral("true") : QStringLiteral("false"));
    if (c.superseded) line += QStringLiteral(" superseded");
    // Appended rather than `"c" + ...`, which g++ 12 misreads as an overflow in
    // optimised builds.
    std::string key(1, 'c');
    key += std::to_string(i);
    ctx[key] = json::toStd(line);
  }
  report(QStringLiteral("info"), QStringLiteral("direct_probe"), ctx);

  if (run->winner) {
    const auto& w = run->candidates[static_cast<std::size_t>(*run->winner)];
    const DaemonIdentity identity = w.verified ? DaemonIdentity::verified : DaemonIdentity::unverified;
    rememberProvenDirect(target, w.url, epoch, identity, w.verifiedAddress);
    co_return DirectSelection{.proven = true, .url = w.url, .identity = identity, .verifiedAddress = w.verifiedAddress};
  }
  if (live) {
    // Verified only when this network already saw the signature for that address.
    const auto known = provenDirect_.find(target);
    const bool seen = known != provenDirect_.end() && known->second.url == *live && known->second.epoch == epoch;
    const DaemonIdentity identity = seen ? known->second.identity : DaemonIdentity::unverified;
    const std::optional<QString> address = seen ? known->second.verifiedAddress : std::nullopt;
    // Stores the live URL with the current time, so an open socket keeps its proof from aging out.
    // An identity already seen is kept, and not raised to verified.
    rememberProvenDirect(target, *live, epoch, identity, address);
    co_return DirectSelection{.proven = true, .url = live, .identity = identity, .verifiedAddress = address};
  }
  if (carried) {
    co_return DirectSelection{.proven = true,
                              .url = carried->second.url,
                              .identity = carried->second.identity,
                              .verifiedAddress = carried->second.verifiedAddress};
  }
  // Nothing proven: the first candidate goes back as a URL that may still be tried, with the
  // reason beside it.
  co_return DirectSelection{.proven = false, .reason = reason, .url = first};
}

// ---- regional relays ----

QCoro::Task<RelayFetchResult> DaemonRoutePlanner::fetchRelayManifest(QString target, std::optional<QString> workspaceId) {
  const std::optional<QString> hubUrl = trimmedOrNone(sources_.hubUrl());
  if (!hubUrl) co_return RelayFetchResult::failed();
  std::weak_ptr<bool> alive = alive_;
  auto tokenTask = sources_.freshAccessToken();
  const std::optional<QString> token = co_await std::move(tokenTask);
  // Without a token there is no request to make. This path reports nothing, unlike the failures
  // further down.
  if (!alive.lock() || !token || token->isEmpty()) co_return RelayFetchResult::failed();
  const QUrl url = relayRoutesUrl(hubHttpBase(*hubUrl), target, workspaceId);
  // Checked after the URL is built but before the token is put in a header. Plain http is accepted
  // for loopback only, where the token does not leave the machine.
  if (!isTlsUrl(url) && !isLoopbackUrl(url)) {
    report(QStringLiteral("warn"), QStringLiteral("regional_relay_routes_failed"),
         Json{{"target", json::toStd(target)}, {"error", "the account token is not sent over plain http"}});
    co_return RelayFetchResult::failed();
  }
  HttpClient client;
  HttpRequest request;
  request.url = url;
  request.headers.push_back({QByteArrayLiteral("authorization"), ("Bearer " + *token).toUtf8()});
  request.connectionTimeout = kRelayConnectTimeout;
  request.connectTimeout = Millis(0);
  request.responseTimeout = kRelayResponseTimeout;
  request.usageTag = QStringLiteral("daemon_relay_routes");
  auto sendTask = client.send(std::move(request));
  const auto response = co_await std::move(sendTask);
  if (!alive.lock()) co_return RelayFetchResult::failed();
  if (!response) {
    const HttpError& error = response.error();
    if (error.kind == HttpError::Kind::status) {
      report(QStringLiteral("warn"), QStringLiteral("regional_relay_routes_status"),
           Json{{"target", json::toStd(target)}, {"status", error.status}});
    } else {
      report(QStringLiteral("warn"), QStringLiteral("regional_relay_routes_failed"),
           Json{{"target", json::toStd(target)}, {"error", json::toStd(error.describe())}});
    }
    co_return RelayFetchResult::failed();
  }
  const auto failed = [&](const QString& why) {
    report(QStringLiteral("warn"), QStringLiteral("regional_relay_routes_failed"),
         Json{{"target", json::toStd(target)}, {"error", json::toStd(why)}});
    return RelayFetchResult::failed();
  };
  // A response can arrive without an error and still not be a 200, such as a 204, which has no
  // manifest to read. It is reported with its status, like the error branch above.
  if (response.value().status != 200) {
    report(QStringLiteral("warn"), QStringLiteral("regional_relay_routes_status"),
         Json{{"target", json::toStd(target)}, {"status", response.value().status}});
    co_return RelayFetchResult::failed();
  }
  const QByteArray& body = response.value().body;
  // Decoding replaces malformed bytes with a substitute character, so encoding again gives
  // different bytes. That exposes damage which a lenient decode would carry into the relay URLs.
  if (QString::fromUtf8(body).toUtf8() != body) co_return failed(QStringLiteral("malformed UTF-8"));
  const std::optional<Json> parsed = json::parse(body);
  if (!parsed) co_return failed(QStringLiteral("malformed JSON"));
  QStringList dropped;
  std::optional<QStringList> urls;
  try {
    urls = readRelayRoutes(*parsed, &dropped);
  } catch (const std::exception& e) {
    co_return failed(QString::fromUtf8(e.what()));
  }
  if (!dropped.isEmpty()) {
    report(QStringLiteral("warn"), QStringLiteral("regional_relay_url_dropped"),
         Json{{"target", json::toStd(target)}, {"dropped", dropped.size()}});
  }
  if (!urls) co_return RelayFetchResult::failed();
  // An empty list here is a success and replaces the cached entry, whereas failed() leaves the
  // cache as it was.
  co_return RelayFetchResult{.ok = true, .urls = *urls};
}

// Starts a relay fetch for the key or joins the one already running, so several plans for the same
// machine cost one request. The fetch is spawned on its own and goes on when the caller stops
// waiting, and its result then serves the next plan from the cache.
Future<QStringList> DaemonRoutePlanner::refreshRelay(const QString& key, const QString& target,
                                                     const std::optional<QString>& workspaceId) {
  if (const auto it = relayInFlight_.find(key); it != relayInFlight_.end()) return it->second;
  Completer<QStringList> pending;
  // Entered before the spawn, because the coroutine erases the entry when it ends. Were it to end
  // within the spawn call, a later insert would leave a finished future in the map for good.
  relayInFlight_[key] = pending.future();
  std::weak_ptr<bool> alive = alive_;
  // Everything is passed as a parameter and not captured: parameters are copied into the coroutine
  // frame, while captures live in the lambda object, which is gone after this statement.
  spawn([](DaemonRoutePlanner* self, std::weak_ptr<bool> alive, QString key, QString target,
           std::optional<QString> workspaceId, Completer<QStringList> pending) -> QCoro::Task<void> {
          QStringList urls;
          bool ok = false;
          try {
            auto task = self->fetchRelayManifest(target, workspaceId);
            RelayFetchResult result = co_await std::move(task);
            ok = result.ok;
            urls = result.urls;
          } catch (...) {
            ok = false;
          }
          if (!alive.lock()) {
            // Waiters still need an answer, but neither the cache nor the map may be touched
            // through self any more.
            pending.complete(QStringList{});
            co_return;
          }
          if (ok) {
            self->relayCache_.put(key, urls);
          } else {
            // After a failed fetch the waiters get the last usable list, even a stale one, rather
            // than nothing.
            const std::optional<RelayCacheHit> hit = self->relayCache_.getUsable(key);
            urls = hit ? hit->urls : QStringList{};
          }
          // Erased before waiters are woken, so one that asks again starts a new fetch instead of
          // receiving this finished one.
          self->relayInFlight_.erase(key);
          pending.complete(urls);
        }(this, alive, key, target, workspaceId, pending),
        "regional relay refresh");
  return pending.future();
}

// ---- the plan ----

QCoro::Task<DaemonResolvedRoutePlan> DaemonRoutePlanner::buildPlan(Connection connection, Millis directTimeout,
                                                                   Millis hubTimeout, DaemonRoutePlanOptions options) {
  std::weak_ptr<bool> alive = alive_;
  const QString target = daemonTargetFor(connection);
  if (!alive.lock()) co_return DaemonResolvedRoutePlan{.target = target};
  ++plansBuilt_;
  const std::optional<QString> hubUrl = trimmedOrNone(sources_.hubUrl());
  auto resolveTask = resolveDirectWsUrlForConnection(connection, options.waitForTopology);
  const std::optional<QString> resolved = co_await std::move(resolveTask);
  if (!alive.lock()) co_return DaemonResolvedRoutePlan{.target = target};
  const QStringList candidates = orderedDirectCandidates(connection, resolved);
  const std::optional<QString> expectedId = trimmedOrNone(connection.daemonId);
  const std::optional<QString> workspaceId = sources_.workspaceId();
  const QString key = relayCacheKey(hubUrl, workspaceId, target);

  const Millis planStart = Clock::current().monotonic();
  const std::optional<RelayCacheHit> early = relayCache_.getUsable(key);
  std::optional<Future<QStringList>> refresh;
  // Started before the direct selection, so the probing time also counts towards the fetch. A
  // stale entry is refreshed as well, though the plan can use it as it is.
  if (!early || !early->fresh) refresh = refreshRelay(key, target, workspaceId);

  const Millis directStart = Clock::current().monotonic();
  // Read after the topology wait, so a socket opened during that wait is taken into account.
  const std::optional<QString> live = sources_.liveDirectUrl(connection.id);
  auto selectTask = selectReachableDirect(options.applyDirectCooldown, candidates, expectedId,
                                          daemonPublicKeyFor(connection), live, connection.daemonRoutePolicy, target);
  const DirectSelection selection = co_await std::move(selectTask);
  if (!alive.lock()) co_return DaemonResolvedRoutePlan{.target = target};
  const qint64 directSettleMs = (Clock::current().monotonic() - directStart).count();
  const std::optional<QString> directUrl = selection.url ? selection.url : resolved;

  QStringList relayUrls;
  QString cacheState;
  qint64 relayWaitMs = 0;
  bool detached = false;
  // Read a second time, because the refresh may have filled the cache while the probes ran. An
  // entry that was stale above can be fresh by now.
  const std::optional<RelayCacheHit> hit = relayCache_.getUsable(key);
  if (hit) {
    relayUrls = hit->urls;
    cacheState = hit->fresh ? QStringLiteral("fresh") : QStringLiteral("stale");
    // Only reported, with no effect on the fetch: it marks plans that went ahead without waiting
    // for the refresh they started.
    detached = refresh.has_value() && (selection.proven || !hit->fresh);
  } else if (selection.proven) {
    // A proven direct route does not wait for relays. The plan goes out without them, and the
    // running refresh fills the cache for later.
    cacheState = QStringLiteral("miss");
    detached = refresh.has_value();
  } else if (!refresh) {
    // Reached when the first read was fresh, so no refresh was started, but the entry is no longer
    // usable after the probes.
    cacheState = QStringLiteral("none");
  } else {
    const Millis waitStart = Clock::current().monotonic();
    // Only this case waits: no proven direct route and no relay list at hand. The limit bounds the
    // wait and not the fetch, which runs on and still updates the cache.
    auto hedge = awaitWithin(*refresh, kRelayHedge);
    const std::optional<QStringList> came = co_await std::move(hedge);
    if (!alive.lock()) co_return DaemonResolvedRoutePlan{.target = target};
    relayWaitMs = (Clock::current().monotonic() - waitStart).count();
    // An empty list counts as a miss, since it adds no route to the plan.
    if (came && !came->isEmpty()) {
      relayUrls = *came;
      cacheState = QStringLiteral("hedged_hit");
    } else {
      cacheState = QStringLiteral("hedged_miss");
      detached = true;
    }
  }

  // Without the gate the hub proxy is allowed regardless of health, and the event below leaves the
  // health field out.
  const bool hubFresh = options.gateHubProxyOnHealth ? sources_.hubHealthFresh() : true;
  Json ctx = Json::object();
  ctx["target"] = json::toStd(target);
  ctx["epoch"] = sources_.networkEpoch();
  ctx["plan_build_ms"] = (Clock::current().monotonic() - planStart).count();
  ctx["direct_settle_ms"] = directSettleMs;
  ctx["direct_proven"] = selection.proven;
  ctx["relay_cache_state"] = json::toStd(cacheState);
  ctx["relay_wait_ms"] = relayWaitMs;
  ctx["discovery_detached"] = detached;
  if (options.gateHubProxyOnHealth) ctx["hub_health_fresh"] = hubFresh;
  report(QStringLiteral("info"), QStringLiteral("route_plan_timing"), ctx);

  DaemonRoutePlan plan = DaemonRoutePlan::build({
      .policy = connection.daemonRoutePolicy,
      .target = target,
      .directUrl = directUrl,
      .directUnavailableReason = selection.reason,
      .directTimeout = directTimeout,
      .directIdentity = selection.identity,
      .directVerifiedAddress = selection.verifiedAddress,
      .regionalRelayUrls = relayUrls,
      .hubUrl = hubUrl,
      .hubTimeout = hubTimeout,
      .hubMaxAttempts = options.hubMaxAttempts,
      .hubProxyAllowed = hubFresh,
  });
  co_return DaemonResolvedRoutePlan{.target = target,
                                    .hubUrl = hubUrl,
                                    .directUrl = directUrl,
                                    .regionalRelayUrls = relayUrls,
                                    .directUnavailableReason = selection.reason,
                                    .plan = std::move(plan)};
}

}  // namespace wendrake
