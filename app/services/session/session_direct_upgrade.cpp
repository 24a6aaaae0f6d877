// Moving a running session to a better route: a schedule of checks for the direct
// address, a probation of a second client over the candidate route, emergency
// promotion when the session's own link dies meanwhile, and the lateral move between
// the two relay-type routes when the current one is slow.
#include "app/models/daemon_route_policy.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/route/daemon_direct_reachability.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/route/daemon_route_planner.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kUpgradeSource = QStringLiteral("session.daemon_route");
constexpr Millis kProbationLength{5000};
constexpr Millis kProbationPause{2000};
constexpr Millis kCandidateAliveCheck{2000};
constexpr Millis kIncumbentAliveCheck{3000};

std::string upgradeStd(const QString& text) { return text.toStdString(); }
Json upgradeOptText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

}  // namespace

void SessionServiceMembers::maybeScheduleDirectUpgrade(const Connection& connection, const QString& connectionId,
                                                       const QString& label) {
  if (label == QStringLiteral("direct") || connection.daemonRoutePolicy == DaemonRoutePolicy::hubProxyOnly) {
    cancelDirectUpgrade();
    return;
  }
  _upgradeConnection = connection;
  if (_upgradeConnectionId != connectionId) {
    _upgradeConnectionId = connectionId;
    _upgradeTick = 0;
    _lateralTried = false;
    _upgradeTimer->stop();
  }
  scheduleDirectUpgradeTick();
}

void SessionServiceMembers::scheduleDirectUpgradeTick() {
  if (_upgradeTimer->isActive() || !_upgradeConnection || !_upgradeConnectionId) return;
  const std::optional<Millis> wait = directUpgradeCheckDelay(_upgradeTick);
  if (!wait) return;
  SessionServiceNotifier* service = &self;
  const AliveToken alive = this->alive.token();
  const Connection connection = *_upgradeConnection;
  const QString id = *_upgradeConnectionId;
  _upgradeTimer->start(*wait, [service, alive, connection, id] {
    if (!alive) return;
    spawn(service->members().runDirectUpgradeTick(connection, id), "SessionService.upgradeTick");
  });
}

QCoro::Task<void> SessionServiceMembers::runDirectUpgradeTick(Connection connection, QString connectionId) {
  const AliveToken alive = this->alive.token();
  ++_upgradeTick;
  if (state().connectionId != connectionId || !daemonAuthenticated()) co_return;
  if (client->routeName() == QStringLiteral("direct")) {
    cancelDirectUpgrade();
    co_return;
  }
  std::shared_ptr<DaemonRoutePlanner> planner = deps.routePlanner();
  std::optional<QString> url;
  try {
    QCoro::Task<std::optional<QString>> resolving = planner->resolveDirectWsUrlForConnection(connection, false);
    url = co_await std::move(resolving);
  } catch (...) {
    url.reset();
  }
  if (!alive || state().connectionId != connectionId) co_return;
  if (url && !url->isEmpty()) {
    // The direct address must prove it is this machine's daemon, as the planner's own
    // probe asks: the daemon id and the hub's key for it.
    std::shared_ptr<const DaemonDirectReachabilityProbe> probe = deps.directProbe();
    if (!probe) probe = std::make_shared<const DaemonDirectReachabilityProbe>();
    DaemonProbeIdentity identity;
    if (connection.daemonId && !connection.daemonId->trimmed().isEmpty()) {
      identity.expectedDaemonId = connection.daemonId->trimmed();
    }
    identity.expectedPublicKeyBase64 = planner->daemonPublicKeyFor(connection);
    const std::optional<QString> probeUrl = url;
    QCoro::Task<DaemonDirectReachabilityResult> probing =
        probe->probeWithin(probeUrl, DaemonDirectReachabilityProbe::kDefaultBudget, identity);
    const DaemonDirectReachabilityResult result = co_await std::move(probing);
    if (!alive || state().connectionId != connectionId) co_return;
    const bool plainWs = url->startsWith(QStringLiteral("ws://"), Qt::CaseInsensitive);
    const bool candidate = result.state == DaemonDirectReachabilityState::reachable &&
                           (result.identityVerified || (!plainWs && !identity.expectedPublicKeyBase64));
    if (candidate) {
      const Json ctx{{"conn_id", upgradeStd(connectionId)},
                     {"attempt", _upgradeTick},
                     {"from_route", upgradeOptText(client->routeName())}};
      telemetry(Level::info, kUpgradeSource, QStringLiteral("direct_upgrade"), ctx);
      phoneLog(kUpgradeSource, QStringLiteral("direct_upgrade"), ctx);
      const QString directUrl = *url;
      QCoro::Task<bool> qualifying = qualifyAndCutoverDirect(
          connection, connectionId, directUrl,
          result.identityVerified ? DaemonIdentity::verified : DaemonIdentity::unverified, result.verifiedAddress);
      const bool cut = co_await std::move(qualifying);
      if (!alive) co_return;
      if (cut) co_return;
    } else {
      QCoro::Task<void> lateral = maybeMoveLaterally(connection, connectionId);
      co_await std::move(lateral);
      if (!alive) co_return;
    }
  } else {
    QCoro::Task<void> lateral = maybeMoveLaterally(connection, connectionId);
    co_await std::move(lateral);
    if (!alive) co_return;
  }
  if (state().connectionId == connectionId) scheduleDirectUpgradeTick();
}

QCoro::Task<bool> SessionServiceMembers::qualifyAndCutoverDirect(Connection connection, QString connectionId,
                                                                 QString url, DaemonIdentity identity,
                                                                 std::optional<QString> verifiedAddress) {
  // The identity the probe proved travels with the attempt: the candidate's connect
  // sends its token over plain ws:// only to a verified daemon.
  DaemonRouteAttempt attempt =
      DaemonRouteAttempt::direct(url, DaemonRoutePlanner::daemonTargetFor(connection), Millis(5000), identity,
                                 std::move(verifiedAddress));
  QCoro::Task<bool> qualifying =
      qualifyAndCutoverTo(connection, connectionId, attempt, QStringLiteral("direct-upgrade"), std::nullopt);
  const bool cut = co_await std::move(qualifying);
  co_return cut;
}

QCoro::Task<bool> SessionServiceMembers::qualifyAndCutoverTo(Connection connection, QString connectionId,
                                                             DaemonRouteAttempt attempt, QString reason,
                                                             std::optional<qint64> beatRttMs) {
  const AliveToken alive = this->alive.token();
  std::optional<QString> daemonId;
  if (connection.daemonId && !connection.daemonId->trimmed().isEmpty()) daemonId = connection.daemonId->trimmed();
  const qint64 epoch = networkGeneration();
  const qint64 generation = ++_cutoverGeneration;
  const CutoverKey key{connectionId, daemonId, epoch, generation};
  SessionServiceMembers* self = this;
  std::function<bool()> valid = [self, alive, connectionId, generation, epoch] {
    return alive && self->state().connectionId == connectionId && self->_cutoverGeneration == generation &&
           self->networkGeneration() == epoch;
  };
  QCoro::Task<void> disposing = disposeDirectCandidate();
  co_await std::move(disposing);
  if (!alive) co_return false;
  std::shared_ptr<DaemonClient> candidate = std::make_shared<DaemonClient>();
  candidate->setConnectionId(connectionId);
  _directCandidate = candidate;
  const QString label = attempt.routeName();
  std::optional<QString> failure;
  std::vector<qint64> samples;
  bool emergency = false;
  try {
    const std::optional<QString> workspaceId = deps.hub.workspaceId();
    // The capability is asked for the attempt's own target (daemon id, else hub node
    // name, else name), which is what the daemon checks it against.
    const QString target = attempt.daemonTarget;
    QCoro::Task<QString> minting = daemonAuthTokenForRoute(target, label, workspaceId);
    const QString token = co_await std::move(minting);
    if (!alive) co_return false;
    if (!valid()) co_return abandonCandidate();
    const AuthState auth = deps.auth().state();
    const std::optional<QString> accessToken =
        auth.hasAccessToken() ? std::optional<QString>(auth.token()) : std::nullopt;
    QCoro::Task<DaemonResult<bool>> connecting =
        candidate->connectViaRouteAttempt(accessToken, attempt, token, valid, workspaceId);
    const DaemonResult<bool> connected = co_await std::move(connecting);
    if (!alive) co_return false;
    if (!connected || !connected.value() || !valid()) co_return abandonCandidate();

    _cutover.candidateAuthenticated(key);
    phoneLog(kUpgradeSource, QStringLiteral("cutover_probation"),
             Json{{"conn_id", upgradeStd(connectionId)}, {"gen", generation}, {"epoch", epoch}});
    const Millis deadline = Clock::current().monotonic() + kProbationLength;
    while (Clock::current().monotonic() < deadline) {
      if (!daemonAuthenticated() && !_cutover.promoted() && _cutover.matches(key) && _cutover.authenticatedAt()) {
        break;
      }
      co_await delay(kProbationPause);
      if (!alive) co_return false;
      if (!valid() || !_cutover.matches(key)) co_return abandonCandidate();
      const Millis started = Clock::current().monotonic();
      QCoro::Task<DaemonResult<bool>> checking = candidate->verifyConnectionAlive(kCandidateAliveCheck);
      const DaemonResult<bool> answer = co_await std::move(checking);
      if (!alive) co_return false;
      if (!answer || !answer.value()) {
        _cutover.invalidate();
        co_return abandonCandidate();
      }
      samples.push_back((Clock::current().monotonic() - started).count());
      if (_cutover.matches(key)) _cutover.addProof();
    }
    if (!valid()) co_return abandonCandidate();
    emergency = !daemonAuthenticated();
    if (beatRttMs && !emergency) {
      const LateralRouteVerdict verdict = lateralRouteVerdict(*beatRttMs, samples);
      const std::optional<qint64> median = medianRttMs(samples);
      const Json ctx{{"conn_id", upgradeStd(connectionId)},
                     {"to_route", upgradeStd(label)},
                     {"incumbent_rtt_ms", *beatRttMs},
                     {"candidate_rtt_ms", median ? Json(*median) : Json(nullptr)},
                     {"samples", static_cast<int>(samples.size())},
                     {"verdict", upgradeStd(lateralRouteVerdictName(verdict))}};
      telemetry(Level::info, kUpgradeSource, QStringLiteral("lateral_verdict"), ctx);
      phoneLog(kUpgradeSource, QStringLiteral("lateral_verdict"), ctx);
      if (verdict != LateralRouteVerdict::cutOver) co_return abandonCandidate();
    }
    if (!_cutover.qualified(key)) {
      if (!emergency || !_cutover.canEmergencyPromote(key)) co_return abandonCandidate();
    }
    if (!_cutover.markPromoted(key)) co_return abandonCandidate();
  } catch (...) {
    failure = sessionFailureText(std::current_exception());
  }
  if (!alive) co_return false;
  if (failure) {
    console(QStringLiteral("cutover probation failed (") + reason + QStringLiteral("): ") + *failure);
    _cutover.invalidate();
    co_return abandonCandidate();
  }
  const int proofs = _cutover.proofs();
  QCoro::Task<void> closing = disposeDirectCandidate();
  co_await std::move(closing);
  if (!alive) co_return false;
  phoneLog(kUpgradeSource, QStringLiteral("cutover_promote"),
           Json{{"conn_id", upgradeStd(connectionId)}, {"gen", generation}, {"proofs", proofs}, {"emergency", emergency}});
  _directCutoverActive = true;
  _cutoverRouteLabel = beatRttMs ? std::optional<QString>(label) : std::nullopt;
  QCoro::Task<bool> recovering = this->self.recoverDaemonTransportWithResult(reason);
  const bool ok = co_await std::move(recovering);
  if (!alive) co_return ok;
  _directCutoverActive = false;
  _cutoverRouteLabel.reset();
  _cutover.invalidate();
  co_return ok;
}

QCoro::Task<void> SessionServiceMembers::maybeMoveLaterally(Connection connection, QString connectionId) {
  const AliveToken alive = this->alive.token();
  std::shared_ptr<DaemonClient> shared = client;
  const std::optional<QString> target = lateralAlternativeFor(shared ? shared->routeName() : std::nullopt);
  if (!target || _lateralTried) co_return;
  std::vector<qint64> samples;
  for (int i = 0; i < 2; ++i) {
    if (state().connectionId != connectionId) co_return;
    const Millis started = Clock::current().monotonic();
    QCoro::Task<DaemonResult<bool>> checking = shared->verifyConnectionAlive(kIncumbentAliveCheck);
    const DaemonResult<bool> answer = co_await std::move(checking);
    if (!alive) co_return;
    if (!answer || !answer.value()) co_return;
    samples.push_back((Clock::current().monotonic() - started).count());
  }
  if (_lateralTried) co_return;
  const qint64 incumbent = *medianRttMs(samples);
  if (incumbent <= 400) co_return;
  std::shared_ptr<DaemonRoutePlanner> planner = deps.routePlanner();
  DaemonRoutePlanOptions options;
  options.applyDirectCooldown = true;
  QCoro::Task<DaemonResolvedRoutePlan> planning = planner->buildPlan(connection, Millis(5000), Millis(15000), options);
  const DaemonResolvedRoutePlan resolved = co_await std::move(planning);
  if (!alive || state().connectionId != connectionId) co_return;
  std::optional<DaemonRouteAttempt> found;
  for (const DaemonRouteAttempt& a : resolved.plan.attempts) {
    if (a.routeName() == *target) {
      found = a;
      break;
    }
  }
  const Json ctx{{"conn_id", upgradeStd(connectionId)},
                 {"from_route", upgradeOptText(shared->routeName())},
                 {"to_route", upgradeStd(*target)},
                 {"incumbent_rtt_ms", incumbent},
                 {"candidate_available", found.has_value()}};
  telemetry(Level::info, kUpgradeSource, QStringLiteral("lateral_probe"), ctx);
  phoneLog(kUpgradeSource, QStringLiteral("lateral_probe"), ctx);
  if (!found) co_return;
  _lateralTried = true;
  QCoro::Task<bool> qualifying =
      qualifyAndCutoverTo(connection, connectionId, *found, QStringLiteral("lateral-") + *target, incumbent);
  (void)co_await std::move(qualifying);
}

bool SessionServiceMembers::abandonCandidate() {
  if (_directCandidate) {
    phoneLog(kUpgradeSource, QStringLiteral("cutover_abandon"),
             Json{{"conn_id", upgradeStd(state().connectionId.value_or(QString()))}, {"proofs", _cutover.proofs()}});
    spawn(disposeDirectCandidate(), "SessionService.disposeCandidate");
  }
  return false;
}

QCoro::Task<void> SessionServiceMembers::disposeDirectCandidate() {
  std::shared_ptr<DaemonClient> candidate = std::exchange(_directCandidate, nullptr);
  if (!candidate) co_return;
  try {
    co_await candidate->disconnect();
  } catch (...) {
  }
  candidate->dispose();
}

void SessionServiceMembers::cancelDirectUpgrade() {
  _upgradeTimer->stop();
  _upgradeTick = 0;
  _upgradeConnection.reset();
  _upgradeConnectionId.reset();
  _cutover.invalidate();
  if (_directCandidate) spawn(disposeDirectCandidate(), "SessionService.disposeCandidate");
}

void SessionServiceMembers::rearmDirectUpgrade() {
  if (!_upgradeConnection || !_upgradeConnectionId || _upgradeConnectionId != state().connectionId) return;
  _upgradeTick = 0;
  _upgradeTimer->stop();
  scheduleDirectUpgradeTick();
}

}  // namespace wendrake
