/*
 * Turns the session's setup, account and stream state into the text, icon, colour and progress of
 * one card, and the daemon topology into the data of its route graph. ReadinessCopy::from runs
 * ordered checks and returns at the first that applies, filling its fields through attemptLabel,
 * authDetail, setupStepLabel and setupProgress. readinessGraphData works apart from it, and the
 * overlay calls it just when the chosen copy has showGraph set. Nothing is kept between calls, so
 * the caller has to ask again whenever an input changes.
 */
#include "app/screens/terminal/session_readiness_copy.h"

#include <algorithm>

#include "app/services/route/daemon_topology_state.h"
#include "app/services/route/route_kinds.h"
#include "app/theme/design_colors.h"

namespace wendrake {

namespace {

// Red stands for a sign-in that is needed, amber for an account refresh or a stream recovery, cyan
// for a pane switch or a wait for output. Plain setup takes the design's primary colour instead.
constexpr QRgb kReadinessRed = 0xFFEF4444;
constexpr QRgb kReadinessAmber = 0xFFF59E0B;
constexpr QRgb kReadinessCyan = 0xFF06B6D4;
constexpr int kReadinessSetupAttempts = 3;  // the session service's most setup attempts

// The order is the scale of the progress bar: a step's index here decides its share in
// setupProgress. The 6 in the loop below and the 6.0 divisors there must match the number of
// entries, so adding a step means changing them together.
const SetupStep kReadinessStepOrder[] = {SetupStep::resolvingAuth,   SetupStep::sshConnecting,
                                         SetupStep::resolvingIOMode, SetupStep::fetchingTree,
                                         SetupStep::selectingSession, SetupStep::attachingPane};

int readinessStepPosition(SetupStep step) {
  for (int i = 0; i < 6; ++i) {
    if (kReadinessStepOrder[i] == step) return i;
  }
  // A step missing from the table counts as the first one, so progress reads low instead of
  // failing.
  return 0;
}

}  // namespace

// A current step wins over awaitingPane; the first-frame wording is used only when no step is set.
QString ReadinessCopy::setupStepLabel(std::optional<SetupStep> step, bool awaitingPane) {
  if (awaitingPane && !step) return QStringLiteral("Waiting for the first terminal frame");
  if (!step) return QStringLiteral("Preparing terminal workspace");
  switch (*step) {
    case SetupStep::resolvingAuth: return QStringLiteral("Checking account and SSH credentials");
    case SetupStep::sshConnecting: return QStringLiteral("Opening the control channel");
    case SetupStep::resolvingIOMode: return QStringLiteral("Choosing the best terminal stream");
    case SetupStep::fetchingTree: return QStringLiteral("Syncing the current tree");
    case SetupStep::selectingSession: return QStringLiteral("Resolving the active project and work item");
    case SetupStep::attachingPane: return QStringLiteral("Subscribing to live work item output");
  }
  // Reached only by a value outside the listed enumerators. The switch has no default, so a
  // compiler that checks enum switches can point out a new step.
  return QStringLiteral("Preparing terminal workspace");
}

// A current step counts as a little over half done: fetchingTree has index 3 and gives 3.55 / 6,
// about 0.59. Without a current step the number of completed ones stands in, so two of them give
// 2.2 / 6, about 0.37.
double ReadinessCopy::setupProgress(const SessionState& session) {
  const double raw = session.setupStep ? (readinessStepPosition(*session.setupStep) + 0.55) / 6.0
                                       : (static_cast<double>(session.completedSteps.size()) + 0.2) / 6.0;
  // The bounds bite in the completed-steps case: none completed gives about 0.03 and is raised to
  // 0.08, six give about 1.03 and are lowered to 0.96. The bar thus looks neither empty nor
  // finished.
  return std::clamp(raw, 0.08, 0.96);
}

// setupAttempt counts from zero, so the first try (0) gets no label and a value of 1 reads
// "Attempt 2/3". Outside setup there is no label, even if the counter is still above zero.
std::optional<QString> ReadinessCopy::attemptLabel(const SessionState& session) {
  if (session.setupAttempt <= 0 || !session.isSettingUp) return std::nullopt;
  return QStringLiteral("Attempt %1/%2").arg(session.setupAttempt + 1).arg(kReadinessSetupAttempts);
}

// The error is appended after a colon when it is present and not empty. The unauthenticated and
// restoring texts leave it out even then.
QString ReadinessCopy::authDetail(AuthStatus status, const std::optional<QString>& error) {
  const QString suffix = error && !error->isEmpty() ? QStringLiteral(": ") + *error : QString();
  switch (status) {
    case AuthStatus::revoked: return QStringLiteral("Your account token was rejected") + suffix;
    case AuthStatus::unauthenticated: return QStringLiteral("This hub requires account sign-in");
    case AuthStatus::accountRequired: return QStringLiteral("This hub requires account sign-in") + suffix;
    case AuthStatus::restoring: return QStringLiteral("Restoring your account session");
    case AuthStatus::signingIn: return QStringLiteral("Refreshing your account session") + suffix;
    default: return QStringLiteral("Checking account session") + suffix;
  }
}

// The order of the checks is the priority: sign-in needed, account refresh, pane switch, stream
// recovery, plain setup, waiting for output. Several can hold at once, so moving a block changes
// what the user reads. Branches that leave progress unset get an indeterminate bar.
std::optional<ReadinessCopy> ReadinessCopy::from(const std::optional<QString>& authError, AuthStatus authStatus,
                                                 bool awaitingPane, const SessionState& session, bool reconnecting,
                                                 bool hasPreview) {
  ReadinessCopy copy;
  copy.transport = session.ioMode == TerminalIOMode::hub ? QStringLiteral("Hub stream") : QStringLiteral("Daemon stream");
  const bool settingUp = session.isSettingUp;
  const bool firstAttempt = session.setupAttempt < 1;
  // Account trouble is reported only while setup runs. Once it is over, an unauthenticated status
  // falls through to the stream checks below.
  if (settingUp && (authStatus == AuthStatus::unauthenticated || authStatus == AuthStatus::revoked ||
                    authStatus == AuthStatus::accountRequired)) {
    copy.title = authStatus == AuthStatus::revoked ? QStringLiteral("Account session expired")
                                                   : QStringLiteral("Sign in required");
    copy.detail = authDetail(authStatus, authError);
    copy.icon = Glyph::lock;
    copy.color = QColor::fromRgba(kReadinessRed);
    copy.attempt = attemptLabel(session);
    copy.showGraph = false;
    return copy;
  }
  copy.showGraph = true;
  copy.attempt = attemptLabel(session);
  // The first try keeps the neutral "Opening terminal" title, so a normal start does not look like
  // a problem; later tries name the account refresh.
  if (settingUp && (authStatus == AuthStatus::restoring || authStatus == AuthStatus::signingIn)) {
    copy.title = firstAttempt ? QStringLiteral("Opening terminal") : QStringLiteral("Refreshing account session");
    copy.detail = authDetail(authStatus, authError);
    copy.icon = Glyph::lockClock;
    copy.color = QColor::fromRgba(kReadinessAmber);
    copy.progress = setupProgress(session);
    return copy;
  }
  // Tested before plain setup, so a switch that happens during setup reads "Switching…" and shows
  // no step progress, though the attempt label set above stays.
  if (session.isPaneSwitching()) {
    copy.title = QStringLiteral("Switching…");
    copy.detail = hasPreview ? QStringLiteral("Keeping the last frame visible until the selected work item catches up")
                             : QStringLiteral("Waiting for the selected work item frame");
    copy.icon = Glyph::route;
    copy.color = QColor::fromRgba(kReadinessCyan);
    return copy;
  }
  if (session.isRecoveringStream() || reconnecting) {
    copy.title = QStringLiteral("Reconnecting…");
    copy.detail = hasPreview ? QStringLiteral("Keeping the last terminal frame visible until the stream catches up")
                             : QStringLiteral("Recovering the live terminal stream");
    copy.icon = Glyph::sync;
    copy.color = QColor::fromRgba(kReadinessAmber);
    return copy;
  }
  if (settingUp) {
    copy.title = firstAttempt ? QStringLiteral("Opening terminal") : QStringLiteral("Retrying terminal stream");
    copy.detail = setupStepLabel(session.setupStep, awaitingPane);
    copy.icon = Glyph::terminal;
    copy.color = DesignColors::primary();
    copy.progress = setupProgress(session);
    return copy;
  }
  if (awaitingPane) {
    copy.title = hasPreview ? QStringLiteral("Refreshing live output") : QStringLiteral("Waiting for output");
    copy.detail = hasPreview ? QStringLiteral("Showing cached terminal content until a fresh frame arrives")
                             : QStringLiteral("Work item is selected; waiting for the first terminal frame");
    copy.icon = Glyph::update;
    copy.color = QColor::fromRgba(kReadinessCyan);
    copy.attempt = std::nullopt;
    return copy;
  }
  // No check applied: the session is not setting up, switching, recovering or awaiting a pane.
  return std::nullopt;
}

// text is called only during this function and its results are stored as strings, so the callback
// may capture references that live just as long as the call.
ConnectionGraphData readinessGraphData(const SessionState& session, const DaemonTopologyState& topology,
                                       bool hubProtocolHealthy, const ReadinessText& text) {
  ConnectionGraphData data;
  data.route = connectionGraphRouteFor(topology.activeRoute);
  const bool viaCloud = data.route == ConnectionGraphRoute::hubProxy || data.route == ConnectionGraphRoute::hub ||
                        data.route == ConnectionGraphRoute::regionalRelay;
  const bool daemonUp = topology.connectionState == DaemonConnectionState::authenticated;
  std::vector<ConnectionGraphRaceLane> lanes;
  bool hubLaneRacing = false;
  // Lanes follow the order of the reported attempts. Any state other than connected, failed or
  // unavailable counts as still racing.
  for (const auto& attempt : topology.routeStatus.attempts) {
    ConnectionGraphRaceLane lane;
    lane.viaHubProxy = daemonTopologyRouteFromWire(attempt.route) == DaemonTopologyRoute::hubProxy;
    switch (attempt.state) {
      case DaemonRouteAttemptState::connected: lane.state = ConnectionGraphRaceState::won; break;
      case DaemonRouteAttemptState::failed:
      case DaemonRouteAttemptState::unavailable: lane.state = ConnectionGraphRaceState::lost; break;
      default: lane.state = ConnectionGraphRaceState::racing; break;
    }
    if (lane.viaHubProxy && lane.state == ConnectionGraphRaceState::racing) hubLaneRacing = true;
    lanes.push_back(lane);
  }
  // One lane is not a race.
  const bool showLanes = lanes.size() >= 2 && session.isSettingUp;
  // lanes is moved from here, so its size had to be read first; later code must test showLanes
  // instead.
  if (showLanes) data.raceLanes = std::move(lanes);
  data.phoneStatus = ConnectionGraphStatus::ready;
  // A healthy protocol settles the hub as ready whatever the route. Otherwise the hub is pending
  // when the route runs through it or a visible hub lane still races. With a direct route and a
  // single racing hub attempt no lanes are shown, so it stays unknown.
  if (hubProtocolHealthy) {
    data.hubStatus = ConnectionGraphStatus::ready;
  } else if (viaCloud || (showLanes && hubLaneRacing)) {
    data.hubStatus = ConnectionGraphStatus::pending;
  } else {
    data.hubStatus = ConnectionGraphStatus::unknown;
  }
  data.machineStatus = daemonUp              ? ConnectionGraphStatus::ready
                       : session.isSettingUp ? ConnectionGraphStatus::pending
                                             : ConnectionGraphStatus::unknown;
  // The comparison and the || bind before the ?:, so either condition gives pending. The pane is
  // not marked ready here even with the daemon up, and an empty setupStep compares unequal.
  data.paneStatus = session.setupStep == SetupStep::attachingPane || daemonUp ? ConnectionGraphStatus::pending
                                                                              : ConnectionGraphStatus::unknown;
  data.linkStatus = daemonUp ? ConnectionGraphStatus::ready : ConnectionGraphStatus::pending;
  const bool relay = data.route == ConnectionGraphRoute::regionalRelay;
  data.phoneLabel = text(QStringLiteral("graphPhone"), QStringLiteral("Phone"));
  data.paneLabel = text(QStringLiteral("graphPane"), QStringLiteral("Work item"));
  data.hubLabel = relay ? text(QStringLiteral("graphRelayLabel"), QStringLiteral("Relay"))
                        : text(QStringLiteral("graphHub"), QStringLiteral("Hub"));
  if (relay) data.relayDetail = topology.activeTarget;
  // A missing or blank connection name falls back to the localised "daemon"; a real name is used
  // trimmed and skips the text lookup.
  const QString name = topology.connectionName.value_or(QString()).trimmed();
  data.machineLabel = name.isEmpty() ? text(QStringLiteral("graphDaemon"), QStringLiteral("daemon")) : name;
  QString transport;
  switch (data.route) {
    case ConnectionGraphRoute::p2p: transport = QStringLiteral("Wendrake P2P"); break;
    case ConnectionGraphRoute::direct: transport = QStringLiteral("Direct"); break;
    case ConnectionGraphRoute::unknown: transport = QStringLiteral("Choosing route…"); break;
    // Covers the hub, hub proxy and regional relay routes.
    default: transport = QStringLiteral("WebSocket"); break;
  }
  data.transportLabel = text(QStringLiteral("graphTransport"), transport);
  data.latencyMs = 0;
  data.showHub = !topology.hubUrl.trimmed().isEmpty();
  return data;
}

}  // namespace wendrake
