// The readiness overlay's decision table, progress and attempt labels, account
// wording, graph input, and the overlay widget over a container.
#include "app/screens/terminal/session_readiness_overlay.h"

#include <gtest/gtest.h>

#include "app/components/operation_progress_card.h"
#include "app/services/route/daemon_topology_state.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Builds a session in the middle of setup. The attempt counts from zero, so 1 is the second try
// and reads "Attempt 2/3".
SessionState settingUp(int attempt = 0, std::optional<SetupStep> step = std::nullopt) {
  SessionState s;
  s.isSettingUp = true;
  s.setupAttempt = attempt;
  s.setupStep = step;
  return s;
}

// Builds a session whose attachment is resyncing. The reason chooses the wording: "user-switch"
// reads as a switch, while "stream-gap" reads as a reconnect.
SessionState resyncing(const char* reason) {
  SessionState s;
  s.attach = AttachResyncing{std::nullopt, QString::fromUtf8(reason), 0, 1};
  return s;
}

// Each row sets the inputs of one decision, and several rows set more than one so that the
// precedence shows. Account trouble speaks up only during setup: the idle row without an account
// gives no copy, while the same status during setup asks for sign-in. The graph is dropped when
// the user has to act on the account, but stays while the session is being restored or refreshed.
TEST(ReadinessCopy, TheFirstMatchingRowWins) {
  struct Case {
    const char* name;
    SessionState session;
    AuthStatus auth;
    bool awaiting;
    bool reconnecting;
    bool preview;
    const char* title;  // nullptr: no copy
    const char* detail;
    bool graph;
    std::optional<QString> attempt;
  };
  const Case cases[] = {
      {"idle with no account", SessionState{}, AuthStatus::unauthenticated, false, false, false, nullptr, "", false, {}},
      {"setup unauthenticated", settingUp(), AuthStatus::unauthenticated, false, false, false, "Sign in required",
       "This hub requires account sign-in", false, {}},
      {"setup revoked", settingUp(1), AuthStatus::revoked, false, false, false, "Account session expired",
       "Your account token was rejected", false, QStringLiteral("Attempt 2/3")},
      {"setup restoring", settingUp(), AuthStatus::restoring, false, false, false, "Opening terminal",
       "Restoring your account session", true, {}},
      {"setup signing in, retry", settingUp(1), AuthStatus::signingIn, false, false, false,
       "Refreshing account session", "Refreshing your account session", true, QStringLiteral("Attempt 2/3")},
      {"switching with preview", resyncing("user-switch"), AuthStatus::authenticated, false, false, true, "Switching…",
       "Keeping the last frame visible until the selected work item catches up", true, {}},
      {"switching", resyncing("user-switch"), AuthStatus::authenticated, false, false, false, "Switching…",
       "Waiting for the selected work item frame", true, {}},
      {"recovering", resyncing("stream-gap"), AuthStatus::authenticated, false, false, false, "Reconnecting…",
       "Recovering the live terminal stream", true, {}},
      {"reconnect window", SessionState{}, AuthStatus::authenticated, false, true, true, "Reconnecting…",
       "Keeping the last terminal frame visible until the stream catches up", true, {}},
      {"first setup", settingUp(0, SetupStep::fetchingTree), AuthStatus::authenticated, false, false, false,
       "Opening terminal", "Syncing the current tree", true, {}},
      {"second setup", settingUp(1), AuthStatus::authenticated, true, false, false, "Retrying terminal stream",
       "Waiting for the first terminal frame", true, QStringLiteral("Attempt 2/3")},
      {"third setup", settingUp(2), AuthStatus::authenticated, false, false, false, "Retrying terminal stream",
       "Preparing terminal workspace", true, QStringLiteral("Attempt 3/3")},
      {"awaiting", SessionState{}, AuthStatus::authenticated, true, false, false, "Waiting for output",
       "Work item is selected; waiting for the first terminal frame", true, {}},
      {"awaiting with preview", SessionState{}, AuthStatus::authenticated, true, false, true, "Refreshing live output",
       "Showing cached terminal content until a fresh frame arrives", true, {}},
      {"live", SessionState{}, AuthStatus::authenticated, false, false, false, nullptr, "", false, {}},
  };
  for (const auto& c : cases) {
    const auto copy = ReadinessCopy::from(std::nullopt, c.auth, c.awaiting, c.session, c.reconnecting, c.preview);
    // A null title stands for no copy, and the optional must not be dereferenced then, so the row
    // ends here.
    if (!c.title) {
      EXPECT_FALSE(copy.has_value()) << c.name;
      continue;
    }
    // An assertion and not an expectation, because the lines below dereference the copy.
    ASSERT_TRUE(copy.has_value()) << c.name;
    EXPECT_EQ(copy->title, QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(copy->detail, QString::fromUtf8(c.detail)) << c.name;
    EXPECT_EQ(copy->showGraph, c.graph) << c.name;
    EXPECT_EQ(copy->attempt, c.attempt) << c.name;
  }
}

// Progress is a share of six steps kept between 0.08 and 0.96, so the bar shows neither nothing
// nor a finished setup while work goes on.
TEST(ReadinessCopy, ProgressIsClampedAndTransportFollowsTheIoMode) {
  SessionState s = settingUp();
  EXPECT_DOUBLE_EQ(ReadinessCopy::setupProgress(s), 0.08);  // 0.2 / 6 raised to the floor
  // The current step alone sets the position here, with no completed steps recorded: 5.55 of 6 is
  // 0.925, inside the limits and so left as it is.
  s.setupStep = SetupStep::attachingPane;
  EXPECT_NEAR(ReadinessCopy::setupProgress(s), 5.55 / 6, 1e-12);
  s.setupStep.reset();
  // Six entries fill the whole range and are cut to 0.96. They are copies of one step, so it is
  // the length of the list that counts and not the distinct steps in it.
  s.completedSteps.assign(6, SetupStep::resolvingAuth);
  EXPECT_DOUBLE_EQ(ReadinessCopy::setupProgress(s), 0.96);
  s.ioMode = TerminalIOMode::hub;
  // The copy is dereferenced without a check because a session in setup yields one for an
  // authenticated account.
  EXPECT_EQ(ReadinessCopy::from(std::nullopt, AuthStatus::authenticated, false, s, false, false)->transport, "Hub stream");
  s.ioMode = TerminalIOMode::daemon;
  EXPECT_EQ(ReadinessCopy::from(std::nullopt, AuthStatus::authenticated, false, s, false, false)->transport,
            "Daemon stream");
  // Outside setup no attempt label, whatever the number.
  SessionState idle;
  idle.setupAttempt = 2;
  EXPECT_EQ(ReadinessCopy::attemptLabel(idle), std::nullopt);
}

// The error text is joined with a colon, and only for some statuses. Plain unauthenticated and
// restoring ignore it, since "boom" is passed and does not appear. An empty error adds nothing,
// not even the colon, as the revoked line shows.
TEST(ReadinessCopy, AccountDetailAppendsTheErrorOnlyWhereItShould) {
  const std::optional<QString> err = QStringLiteral("boom");
  EXPECT_EQ(ReadinessCopy::authDetail(AuthStatus::unauthenticated, err), "This hub requires account sign-in");
  EXPECT_EQ(ReadinessCopy::authDetail(AuthStatus::accountRequired, err), "This hub requires account sign-in: boom");
  EXPECT_EQ(ReadinessCopy::authDetail(AuthStatus::revoked, QString()), "Your account token was rejected");
  EXPECT_EQ(ReadinessCopy::authDetail(AuthStatus::restoring, err), "Restoring your account session");
  EXPECT_EQ(ReadinessCopy::authDetail(AuthStatus::signingIn, err), "Refreshing your account session: boom");
  EXPECT_EQ(ReadinessCopy::authDetail(AuthStatus::authenticated, err), "Checking account session: boom");
}

// Builds one route attempt for the race lanes; the other fields keep their defaults.
DaemonRouteAttemptStatus laneOf(const char* route, DaemonRouteAttemptState state) {
  DaemonRouteAttemptStatus a;
  a.route = QString::fromUtf8(route);
  a.state = state;
  return a;
}

TEST(ReadinessGraph, LanesOnlyWhenTwoOrMoreWhileSettingUpAndStatusesFollowTheRoute) {
  // Stands in for the translator by returning the fallback, so the labels below are the built-in
  // English ones.
  const ReadinessText english = [](const QString&, const QString& fallback) { return fallback; };
  DaemonTopologyState topology;
  // A single attempt is no race, so it gives no lanes even during setup.
  topology.routeStatus.attempts = {laneOf("direct", DaemonRouteAttemptState::failed)};
  EXPECT_TRUE(readinessGraphData(settingUp(), topology, false, english).raceLanes.empty());
  topology.routeStatus.attempts.push_back(laneOf("hub_proxy", DaemonRouteAttemptState::connecting));
  auto data = readinessGraphData(settingUp(), topology, false, english);
  ASSERT_EQ(data.raceLanes.size(), 2u);
  // The first field of a lane tells whether it goes through the hub: false for "direct", true for
  // "hub_proxy". A failed attempt becomes lost and a connecting one becomes racing. The extra
  // parentheses protect the commas in the braces from the macro.
  EXPECT_EQ(data.raceLanes[0], (ConnectionGraphRaceLane{false, ConnectionGraphRaceState::lost}));
  EXPECT_EQ(data.raceLanes[1], (ConnectionGraphRaceLane{true, ConnectionGraphRaceState::racing}));
  EXPECT_EQ(data.hubStatus, ConnectionGraphStatus::pending);  // a hub lane races
  EXPECT_EQ(data.machineStatus, ConnectionGraphStatus::pending);
  // With no connection name the machine falls back to a generic label, and with no active route
  // the transport reads as still being chosen.
  EXPECT_EQ(data.machineLabel, "daemon");
  EXPECT_EQ(data.transportLabel, "Choosing route…");
  // The same two attempts give no lanes once the session is not setting up, so old attempts do not
  // linger in the graph.
  EXPECT_TRUE(readinessGraphData(SessionState{}, topology, false, english).raceLanes.empty());

  // Now a route is active. A regional relay takes the hub's place in the graph: the label changes
  // to "Relay" and the active target becomes its detail. The padded name and address check that
  // blanks are trimmed, both for the label and for recognising a WebSocket address.
  topology.activeRoute = DaemonTopologyRoute::regionalRelay;
  topology.activeTarget = QStringLiteral("relay-eu");
  topology.connectionState = DaemonConnectionState::authenticated;
  topology.connectionName = QStringLiteral("  box  ");
  topology.hubUrl = QStringLiteral(" wss://hub ");
  data = readinessGraphData(SessionState{}, topology, true, english);
  EXPECT_EQ(data.route, ConnectionGraphRoute::regionalRelay);
  EXPECT_EQ(data.hubLabel, "Relay");
  EXPECT_EQ(data.relayDetail, QStringLiteral("relay-eu"));
  EXPECT_EQ(data.hubStatus, ConnectionGraphStatus::ready);
  EXPECT_EQ(data.machineStatus, ConnectionGraphStatus::ready);
  // The pane stays pending although hub, machine and link are ready, so a working route alone does
  // not count as terminal output.
  EXPECT_EQ(data.paneStatus, ConnectionGraphStatus::pending);
  EXPECT_EQ(data.linkStatus, ConnectionGraphStatus::ready);
  EXPECT_EQ(data.machineLabel, "box");
  EXPECT_EQ(data.transportLabel, "WebSocket");
  EXPECT_TRUE(data.showHub);
}

TEST(SessionReadinessOverlay, ShowsTheCardWithChipsAndHidesOnContent) {
  testing::WidgetHarness harness;
  auto* overlay = harness.mount(new SessionReadinessOverlay(harness.container()));
  overlay->resize(800, 600);
  SessionReadinessInputs inputs;
  inputs.session = settingUp(1, SetupStep::attachingPane);
  inputs.connectionId = QStringLiteral("c1");
  overlay->setInputs(inputs);
  harness.settle();
  ASSERT_TRUE(overlay->showsCard());
  // This reference leads into the card's own inputs, so it is read before the next setInputs and
  // fetched again after it.
  const auto& card = overlay->card()->inputs();
  EXPECT_EQ(card.title, "Retrying terminal stream");
  EXPECT_EQ(card.detail, "Subscribing to live work item output");
  // The transport chip comes first and the attempt chip second. The second appears because this is
  // a retry; the work item test below, outside setup, has just one chip.
  ASSERT_EQ(card.chips.size(), 2u);
  EXPECT_EQ(card.chips[0].label, "Daemon stream");
  EXPECT_EQ(card.chips[1].label, "Attempt 2/3");
  EXPECT_EQ(card.chips[1].color, QColor::fromRgba(0xFFF59E0B));
  EXPECT_TRUE(overlay->card()->graphShown());
  EXPECT_NEAR(*card.progress, 5.55 / 6, 1e-12);
  harness.renderToPng(QStringLiteral("session_readiness_overlay"), overlay);

  // The session is still setting up, yet content wins: the overlay hides as soon as there is
  // something to show. The result is read without settling, so setInputs has to apply it at once.
  inputs.hasContent = true;
  overlay->setInputs(inputs);
  EXPECT_FALSE(overlay->showsCard());
  EXPECT_TRUE(overlay->isHidden());

  // Sign-in while setting up: no graph.
  inputs.hasContent = false;
  inputs.authStatus = AuthStatus::unauthenticated;
  overlay->setInputs(inputs);
  EXPECT_EQ(overlay->card()->inputs().title, "Sign in required");
  EXPECT_FALSE(overlay->card()->graphShown());
}

// With a known work item its title takes the headline, and the usual headline moves into the
// detail, joined by a middle dot to the usual detail. The colour comes from the item as well.
TEST(SessionReadinessOverlay, AWorkItemGivesItsTitleAndProjectColour) {
  testing::WidgetHarness harness;
  auto* overlay = harness.mount(new SessionReadinessOverlay(harness.container()));
  // The lookup is set before the inputs, and answers for one pair of connection and pane only, so
  // a wrong or swapped argument would leave the generic title.
  overlay->setWorkItemLookup([](const QString& connection, const QString& pane) -> std::optional<ReadinessWorkItem> {
    if (connection != "c1" || pane != "%3") return std::nullopt;
    return ReadinessWorkItem{QStringLiteral("Fix the parser"), QStringLiteral("core"), QColor(Qt::magenta)};
  });
  SessionReadinessInputs inputs;
  inputs.awaitingPane = true;
  inputs.connectionId = QStringLiteral("c1");
  inputs.paneId = QStringLiteral("%3");
  overlay->setInputs(inputs);
  const auto& card = overlay->card()->inputs();
  EXPECT_EQ(card.title, "Fix the parser");
  EXPECT_EQ(card.detail, "Waiting for output · Work item is selected; waiting for the first terminal frame");
  EXPECT_EQ(card.color, QColor(Qt::magenta));
  EXPECT_TRUE(card.titleStyle.has_value());
  EXPECT_TRUE(card.chips.size() == 1);
}

}  // namespace
}  // namespace wendrake
