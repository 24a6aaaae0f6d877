/*
 * Runs the launch controller against scripted ports, with no hub behind them. LaunchWorld is both
 * script and record: its ports answer from fields a test fills in beforehand and note what the
 * controller asked for. The fixture's launch() builds a fresh controller over that world, steps
 * the fake clock until the task ends and hands back the final state for checking. The world
 * outlives a single launch, so a test that launches twice clears the recorded lists before it
 * looks at index 0 again. Two smaller tests check the naming and failure text functions directly.
 */
#include "app/services/pane_plan/operation_progress_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <QCoreApplication>
#include <QTimeZone>

#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// The minute must stay within 0 to 59, since QTime(10, 60) is invalid and would give an invalid
// date. Only the order of these times matters to the tests.
QDateTime at(int minute) { return QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC); }

TmuxPane tmuxPane(const QString& id, const QString& cwd, int minute) {
  TmuxPane pane;
  pane.id = id;
  pane.currentPath = cwd;
  pane.lastActivity = at(minute);
  return pane;
}

// Puts all the panes into one window, so a windowIndex of 2 holds for every pane passed in.
TmuxSession tmuxSession(const QString& name, QList<TmuxPane> panes, int windowIndex = 0) {
  TmuxWindow window;
  window.index = windowIndex;
  window.panes = std::move(panes);
  TmuxSession session;
  session.name = name;
  session.windows = {window};
  return session;
}

// The hub and fleet as the launch sees them: scripted routine answers per routine id
// (none is no answer), the machine's tree before and after a fetch.
struct LaunchWorld {
  // With this unset, or holding another id than the launch asks for, the connectionById port finds
  // nothing.
  std::optional<Connection> connection;
  std::deque<std::optional<QString>> targets;  // one per attempt; the last repeats
  std::optional<qint64> daemonBuild;
  // Each call takes one answer off the front of its routine's queue. A queue that has run dry
  // means plain success, so a failure must be scripted again for each launch that should see it.
  std::map<QString, std::deque<std::optional<Json>>> answers;
  MachineState machine;
  // When set, every fetch copies this over the whole of machine, so it is also the starting tree
  // of the next launch. When unset, a fetch only counts and the tree stays as it was.
  std::optional<MachineState> machineAfterFetch;
  QSet<QString> promptRunners{QStringLiteral("claude")};

  std::vector<std::pair<QString, Json>> routines;
  std::vector<std::optional<Millis>> timeouts;
  std::vector<Json> intents;
  std::vector<QString> steps;
  std::vector<QString> runnersStored;
  int fetches = 0;
  // This and finalStep stay empty until an operation is finished, and each later finish overwrites
  // them.
  std::optional<bool> finishedOk;
  std::optional<QString> finalStep;

  // The lambdas hold a bare pointer to this world, so it must neither move nor die while a
  // controller built on these ports is in use.
  WorkLaunchPorts ports() {
    WorkLaunchPorts p;
    p.connectionById = [this](const QString& id) -> std::optional<Connection> {
      if (connection && connection->id == id) return connection;
      return std::nullopt;
    };
    p.daemonTarget = [this](const QString&) {
      // The front is copied before it is popped, and the last entry is never popped. With {none,
      // "", "atlas"} the first three calls return those in turn and a fourth returns "atlas"
      // again; an empty list means "atlas" from the start.
      auto t = targets.empty() ? std::optional<QString>(QStringLiteral("atlas")) : targets.front();
      if (targets.size() > 1) targets.pop_front();
      return t;
    };
    p.daemonBuild = [this](const QString&) { return daemonBuild; };
    p.runRoutine = [this](Json input, QString id, std::optional<Millis> timeout) -> QCoro::Task<std::optional<Json>> {
      routines.emplace_back(id, input);
      timeouts.push_back(timeout);
      auto& queue = answers[id];
      // This default stands only when nothing is queued. A queued empty optional replaces it and
      // plays the part of a routine that never answered, which is why the test is on the queue and
      // not on the answer. The default names no pane, so a launch that gets it has to find pane
      // details elsewhere or go without.
      std::optional<Json> answer = Json{{"success", true}, {"result", {{"ok", true}}}};
      if (!queue.empty()) {
        answer = queue.front();
        queue.pop_front();
      }
      co_return answer;
    };
    p.fetchTree = [this]() -> QCoro::Task<void> {
      ++fetches;
      if (machineAfterFetch) machine = *machineAfterFetch;
      co_return;
    };
    // The id is ignored: the machine is reported even when the connection has been reset, so in
    // that case the missing connection alone decides the outcome.
    p.machineState = [this](const QString&) -> std::optional<MachineState> { return machine; };
    p.allPanes = [this] { return machine.allPanes(); };
    p.runnerTakesPrompt = [this](const QString& r) { return promptRunners.contains(r); };
    p.setLastPaneTui = [this](const QString& r) { runnersStored.push_back(r); };
    p.recordIntent = [this](const Json& body) { intents.push_back(body); };
    // The operation id is fixed, and the step and finish ports ignore it, so steps of successive
    // launches run together in one list unless cleared.
    p.startOperation = [](const QString&, const Json&, const QString&) { return QStringLiteral("op-1"); };
    p.step = [this](const QString&, const QString& text) { steps.push_back(text); };
    p.finishOperation = [this](const QString&, bool ok, const std::optional<QString>& last) {
      finishedOk = ok;
      finalStep = last;
    };
    return p;
  }
};

// Starts each test with a known connection "c1" and an online machine of the same id that has no
// sessions. The two ids must agree with the one in agentIntent(), or the launch finds no machine.
class WorkLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Connection c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("Atlas");
    world.connection = c;
    world.machine.connectionId = QStringLiteral("c1");
    world.machine.liveness = MachineLiveness::online;
    world.machine.sessionTree = QList<TmuxSession>{};
  }

  // The runner "claude" is the one entry in promptRunners, so a prompt added to this intent is
  // sent along; changing the runner also changes which input keys are expected.
  static WorkLaunchIntent agentIntent() {
    WorkLaunchIntent intent;
    intent.connectionId = QStringLiteral("c1");
    intent.connectionName = QStringLiteral("Atlas");
    intent.cwd = QStringLiteral("/home/ada/app");
    intent.runner = QStringLiteral("claude");
    intent.shell = QStringLiteral("default");
    return intent;
  }
  // Runner "none" with the shell left at "default" is the pair that leads to create_tmux_session;
  // a named shell such as "fish" goes to launch_agent_pane instead.
  static WorkLaunchIntent shellIntent() {
    auto intent = agentIntent();
    intent.runner = QStringLiteral("none");
    return intent;
  }

  // Runs a launch to its end, advancing the fake clock through any holds.
  OperationProgressState launch(const WorkLaunchIntent& intent) {
    // Replaces the controller of any earlier launch, so nothing carries over between launches
    // except what is kept in world.
    controller = std::make_unique<OperationProgressController>(world.ports());
    auto done = start(controller->launch(intent));
    // Time moves only here, 100 ms per poll, so a hold of 1.5 s needs 15 polls to pass. Without
    // the advance a held launch would never end.
    EXPECT_TRUE(waitFor([&] {
      clock.advance(Millis(100));
      return *done;
    }));
    // Returned by value, so a state kept by a test stays valid after the next launch replaces the
    // controller.
    return *controller->state();
  }

  // Gives the keys in the order the Json yields them. The expected lists are not alphabetical
  // ("nodeIp" comes before "cwd"), so these comparisons pin the order of insertion as well as the
  // set of keys. at() throws if fewer than i + 1 routines ran.
  QStringList inputKeys(std::size_t i = 0) const {
    QStringList keys;
    for (const auto& [k, v] : world.routines.at(i).second.items()) keys << QString::fromStdString(k);
    return keys;
  }

  FakeClock clock;
  LaunchWorld world;
  // Declared last and so destroyed first, while the clock and the world its ports point into are
  // still alive.
  std::unique_ptr<OperationProgressController> controller;
};

TEST(WorkLaunchNaming, SlugsAndSessionNames) {
  // Letters are lowered, runs of other characters become one hyphen, and the ends are trimmed. The
  // text after "bug" is cut off, which keeps the slug short.
  EXPECT_EQ(workLaunchSlug(QStringLiteral("  Fix the Login-bug, then: ship it!")), QStringLiteral("fix-the-login-bug"));
  EXPECT_EQ(workLaunchSlug(QStringLiteral("!!!")), QString());
  // Only ASCII letters survive: the leading "Ü" vanishes without leaving a hyphen, while the inner
  // "ï" turns into one between "n" and "code".
  EXPECT_EQ(workLaunchSlug(QStringLiteral("Ünïcode ok")), QStringLiteral("n-code-ok"));
  struct Case {
    const char* base;
    QStringList taken;
    const char* name;
  };
  // A taken base gets the first free suffix, starting at 2. An empty base is numbered from the
  // count of taken names: four names give "session-4", and if that is itself among the four the
  // number moves on to 5.
  const Case cases[] = {
      {"api", {}, "api"},
      {"api", {"api"}, "api-2"},
      {"api", {"api", "api-2"}, "api-3"},
      {"", {"a", "b", "c", "d"}, "session-4"},
      {"", {"a", "b", "c", "session-4"}, "session-5"},
      {"", {}, "session-0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workLaunchSessionName(QString::fromUtf8(c.base), c.taken), QString::fromUtf8(c.name)) << c.base;
}

TEST(WorkLaunchNaming, FailureTexts) {
  EXPECT_EQ(workLaunchFailureText(std::nullopt), QStringLiteral("Could not launch"));
  // The prefix up to the colon and the blanks after it are dropped, so the user sees only the
  // reason. The offline text below is instead replaced as a whole, whatever its letter case.
  EXPECT_EQ(workLaunchFailureText(QStringLiteral("Bad state: disk full")), QStringLiteral("disk full"));
  EXPECT_EQ(workLaunchFailureText(QStringLiteral("Exception:   nope")), QStringLiteral("nope"));
  EXPECT_EQ(workLaunchFailureText(QStringLiteral("Daemon is Offline or Reconnecting")),
            QStringLiteral("Still reconnecting — tap again in a moment."));
}

TEST_F(WorkLaunchTest, ADefaultShellCreatesASessionNamedByTheRuleAndSucceedsWithItsNameOnly) {
  // Both "deploy" and "deploy-2" are taken, so the task name has to come out as "deploy-3".
  world.machine.sessionTree = QList<TmuxSession>{tmuxSession("deploy", {tmuxPane("%1", "/x", 1)}),
                                                 tmuxSession("deploy-2", {tmuxPane("%2", "/x", 2)})};
  auto intent = shellIntent();
  intent.taskName = QStringLiteral("deploy");
  intent.cwd = QStringLiteral("relative/dir");
  intent.backend = QStringLiteral("tmux");
  const auto state = launch(intent);
  ASSERT_EQ(world.routines.size(), 1u);
  EXPECT_EQ(world.routines[0].first, QStringLiteral("create_tmux_session"));
  EXPECT_EQ(inputKeys(), (QStringList{"nodeIp", "sessionName"})) << "a relative folder and tmux are not sent";
  EXPECT_EQ(json::readQString(world.routines[0].second, "sessionName"), QStringLiteral("deploy-3"));
  EXPECT_FALSE(world.timeouts[0].has_value()) << "the hub client's default time-out";
  EXPECT_EQ(state.phase, OperationPhase::succeeded);
  // The default answer carries no pane, so this name can only be the one the launch chose itself;
  // the pane id and window index have no source and stay empty.
  EXPECT_EQ(state.sessionName, QStringLiteral("deploy-3"));
  EXPECT_FALSE(state.paneId);
  EXPECT_FALSE(state.windowIndex);
  EXPECT_EQ(world.runnersStored, (std::vector<QString>{"none"}));
  EXPECT_EQ(world.finalStep, QStringLiteral("Work item created"));
  ASSERT_EQ(world.intents.size(), 1u);
  EXPECT_TRUE(world.intents[0]["resolved"].get<bool>());

  // Any other shell takes the agent routine as "shell".
  world.routines.clear();
  // Only the shell decides the routine here, as the runner is still "none". The folder is now an
  // absolute Windows path in place of the relative one.
  intent.shell = QStringLiteral("fish");
  intent.cwd = QStringLiteral("C:\\work");
  (void)launch(intent);
  EXPECT_EQ(world.routines[0].first, QStringLiteral("launch_agent_pane"));
  EXPECT_EQ(json::readQString(world.routines[0].second, "runner"), QStringLiteral("shell"));
}

TEST_F(WorkLaunchTest, AgentInputKeysFollowTheirOrderAndTheirConditions) {
  auto intent = agentIntent();
  intent.initialPrompt = QStringLiteral("fix it");
  intent.taskName = QStringLiteral("Fix");
  intent.reuseSessionName = QStringLiteral("main");
  intent.yolo = true;
  intent.backend = QStringLiteral("zellij");
  // The window index arrives as the string "3" and must come out as the number 3.
  world.answers["launch_agent_pane"].push_back(
      Json{{"success", true},
           {"result", {{"ok", true}, {"pane", {{"sessionName", "fix"}, {"paneId", "%9"}, {"windowIndex", "3"}}}}}});
  auto state = launch(intent);
  // The name is sent although reuseSessionName is set, because reuseSession itself is still off;
  // that flag is what removes the name in the second half.
  EXPECT_EQ(inputKeys(), (QStringList{"nodeIp", "cwd", "runner", "shell", "initialPrompt", "name", "reuseSessionName",
                                      "yolo", "connectionName", "backend"}));
  EXPECT_EQ(world.timeouts[0], Millis(30'000));
  EXPECT_EQ(state.windowIndex, 3);
  EXPECT_EQ(state.paneId, QStringLiteral("%9"));

  // A shell never sends yolo; an existing session takes no name; a runner without a
  // prompt argument sends no prompt.
  world.routines.clear();
  // Prompt, task name and yolo are all still set on the intent, so their absence below comes from
  // the conditions and not from missing values. "bash" is not the default shell, which keeps the
  // launch on the agent routine.
  intent.runner = QStringLiteral("none");
  intent.shell = QStringLiteral("bash");
  intent.reuseSession = true;
  intent.backend.reset();
  world.answers["launch_agent_pane"].push_back(
      Json{{"success", true}, {"result", {{"ok", true}, {"pane", {{"sessionName", "s"}, {"windowIndex", "x"}}}}}});
  state = launch(intent);
  EXPECT_EQ(inputKeys(), (QStringList{"nodeIp", "cwd", "runner", "shell", "reuseSessionName", "connectionName"}));
  EXPECT_FALSE(state.windowIndex) << "a non-numeric window index";
}

TEST_F(WorkLaunchTest, TheBriefRidesTheRoutineOnlyFromDaemonBuild2235) {
  auto intent = agentIntent();
  intent.handoffBrief = QStringLiteral("BRIEF");
  intent.contextSource = WorkContextSource{QStringLiteral("node-b"), QStringLiteral("%4"), 5, QStringLiteral("ab")};
  struct Case {
    std::optional<qint64> build;
    bool sent;
  };
  // Checks both sides of the limit, and that an unknown build counts as too old.
  for (const Case c : {Case{2235, true}, Case{2234, false}, Case{std::nullopt, false}}) {
    world.routines.clear();
    world.intents.clear();
    world.daemonBuild = c.build;
    const auto state = launch(intent);
    ASSERT_EQ(state.phase, OperationPhase::succeeded);
    EXPECT_EQ(world.routines[0].second.contains("handoffBrief"), c.sent);
    // The brief goes exactly one way: inside the routine input, or kept in the state as a pending
    // handoff for later delivery. Both at once would deliver it twice, neither would lose it.
    EXPECT_EQ(state.pendingHandoff.has_value(), !c.sent);
    if (!c.sent) {
      EXPECT_EQ(state.pendingHandoff->handoff, QStringLiteral("BRIEF"));
      EXPECT_EQ(state.pendingHandoff->sourceLabel, QStringLiteral("node-b"));
      EXPECT_EQ(state.pendingHandoff->sourcePaneId, QStringLiteral("%4"));
    }
    // Compares the dumped text, so the order of the four keys matters too, not just their values.
    EXPECT_EQ(world.intents[0]["contextSource"].dump(),
              R"({"machine":"node-b","paneId":"%4","composedAtMs":5,"briefHash":"ab"})");
  }

  // A brief that rides the prompt is neither sent apart nor handed off.
  world.routines.clear();
  // A build well above 2235, so that a missing handoffBrief cannot be put down to an old daemon.
  world.daemonBuild = 9999;
  intent.initialPrompt = QStringLiteral("go");
  const auto state = launch(intent);
  EXPECT_FALSE(world.routines[0].second.contains("handoffBrief"));
  // The brief comes first, then an empty line, then the user's own prompt.
  EXPECT_EQ(json::readQString(world.routines[0].second, "initialPrompt"), QStringLiteral("BRIEF\n\ngo"));
  EXPECT_FALSE(state.pendingHandoff);
}

TEST_F(WorkLaunchTest, TwoOfflineHoldsThenSuccessShowTheAttempts) {
  // No target and an empty target both count as offline, so the first two attempts are held and
  // the third goes through.
  world.targets = {std::nullopt, QString(), QStringLiteral("atlas")};
  // launch() is not used here because the listener has to be attached between building the
  // controller and starting it, or the first phase would be missed.
  controller = std::make_unique<OperationProgressController>(world.ports());
  std::vector<std::pair<OperationPhase, qint64>> seen;
  auto sub = controller->addListener([&] {
    if (const auto& s = controller->state()) seen.emplace_back(s->phase, s->attempt);
  });
  const Millis began = clock.monotonic();
  auto done = start(controller->launch(agentIntent()));
  ASSERT_TRUE(waitFor([&] {
    clock.advance(Millis(100));
    return *done;
  }));
  EXPECT_GE(clock.monotonic() - began, Millis(3'000)) << "two holds of 1.5 s";
  // Lists every notification, so an extra or missing one fails too. A retryWait already carries
  // the number of the attempt it is waiting for: the first hold shows 2, the second 3, and the
  // later phases stay at 3.
  const std::vector<std::pair<OperationPhase, qint64>> expected = {
      {OperationPhase::resolvingTarget, 1}, {OperationPhase::retryWait, 2}, {OperationPhase::retryWait, 3},
      {OperationPhase::runningRoutine, 3},  {OperationPhase::syncingTree, 3}, {OperationPhase::resolvingPane, 3},
      {OperationPhase::succeeded, 3}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(world.steps[1], QStringLiteral("Atlas dropped offline; holding the launch (attempt 2/3)"));
  // The holds come before the routine is called, so three attempts still run it only once.
  EXPECT_EQ(world.routines.size(), 1u);

  // Three times without a target: failed with the reconnecting text.
  world.targets = {std::nullopt};
  // A single scripted entry repeats, so all three attempts find no target.
  const auto state = launch(agentIntent());
  EXPECT_EQ(state.phase, OperationPhase::failed);
  EXPECT_EQ(state.error, QStringLiteral("Still reconnecting — tap again in a moment."));
}

TEST_F(WorkLaunchTest, AnUnansweredLaunchFindsOnlyAPaneThatWasNotThereBefore) {
  // The pane the user started from is in the launch folder already.
  world.machine.sessionTree = QList<TmuxSession>{tmuxSession("work", {tmuxPane("%1", "/home/ada/app", 5)})};
  // One queued empty optional, meaning the routine gets no answer. With machineAfterFetch unset
  // the tree never changes, so "%1" is the only pane in the folder and must not be taken for the
  // result.
  world.answers["launch_agent_pane"] = {std::nullopt};
  auto state = launch(agentIntent());
  EXPECT_EQ(state.phase, OperationPhase::failed);
  EXPECT_EQ(state.error, QStringLiteral("Could not launch agent"));
  EXPECT_EQ(world.routines.size(), 1u) << "no answer is not retried";
  EXPECT_EQ(world.steps.back(), QStringLiteral("Launch failed"));
  EXPECT_FALSE(world.intents.back()["resolved"].get<bool>());

  // The routine did run: the new pane shows up in the refreshed tree.
  world.steps.clear();
  // The first launch used up the queued entry; without a new one this launch would get the default
  // success.
  world.answers["launch_agent_pane"] = {std::nullopt};
  world.machineAfterFetch = world.machine;
  // "%1" has the latest activity, minute 5 against 1, so choosing by time alone would pick it; it
  // is passed over because it was in the tree before. The doubled slash in the folder of "%7" must
  // still match "/home/ada/app".
  world.machineAfterFetch->sessionTree = QList<TmuxSession>{
      tmuxSession("work", {tmuxPane("%1", "/home/ada/app", 5)}),
      tmuxSession("claude", {tmuxPane("%7", "/home/ada//app", 1), tmuxPane("%8", "/home/ada/app", 1)}, 2)};
  state = launch(agentIntent());
  EXPECT_EQ(state.phase, OperationPhase::succeeded);
  EXPECT_EQ(state.paneId, QStringLiteral("%7")) << "equal times keep the first found";
  EXPECT_EQ(state.windowIndex, 2);
  EXPECT_EQ(world.finalStep, QStringLiteral("Work item found after reconnect"));
}

TEST_F(WorkLaunchTest, FailedAnswersAndAMissingMachine) {
  struct Case {
    Json answer;
    const char* error;
  };
  // Success needs both "success" and the inner "ok". The message is taken from the result in
  // either kind of failure and has its prefix removed, so "Error: quota" becomes "quota"; without
  // a message the general text is used.
  const Case cases[] = {
      {Json{{"success", false}, {"result", {{"message", "no such runner"}}}}, "no such runner"},
      {Json{{"success", false}}, "Could not launch agent"},
      {Json{{"success", true}, {"result", {{"ok", false}}}}, "Could not launch agent"},
      {Json{{"success", true}, {"result", {{"ok", false}, {"message", "Error: quota"}}}}, "quota"},
  };
  for (const auto& c : cases) {
    world.answers["launch_agent_pane"] = {c.answer};
    const auto state = launch(agentIntent());
    EXPECT_EQ(state.phase, OperationPhase::failed);
    EXPECT_EQ(state.error, QString::fromUtf8(c.error));
  }
  // The daemon target and the machine state still answer, so the error below comes from the
  // missing connection alone.
  world.connection.reset();
  world.intents.clear();
  auto intent = agentIntent();
  intent.nodeKey = QStringLiteral("nk");
  const auto state = launch(intent);
  EXPECT_EQ(state.error, QStringLiteral("Pick a machine"));
  // With no connection to name the machine, the recorded intent falls back on the node key.
  EXPECT_EQ(world.intents[0]["machine"], "nk");
  EXPECT_FALSE(world.finishedOk.value_or(true));
}

}  // namespace
}  // namespace wendrake
