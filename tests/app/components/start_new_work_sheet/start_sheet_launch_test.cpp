// The new work sheet against the tmux-backed peers: the folder-exists check over the
// shared daemon connection, starting a plain shell and the stand-in agent with a
// prompt through the launcher, the validation, the hand-off block (the sheet's own
// and the hub's, with Preview, Refresh, Preview) and refused session names.
#include <gtest/gtest.h>

#include "app/components/start_new_work_sheet/start_sheet_model.h"
#include "app/providers/operation_progress_provider.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"
#include "tests/peers/test_hub_requests.h"

namespace wendrake {
namespace {

using peers::HubResponse;

const QString kBriefPath = QStringLiteral("/v1/work/handoff-brief");

// Builds the hub's answer for a hand-off brief. The block is the text that travels with a launch,
// and composedAtMs tells one composition from the next.
Json briefReply(const QString& block, const QString& paneId, qint64 composedAtMs) {
  return Json{{"brief",
               {{"brief", ("Account of " + block).toStdString()},
                {"block", block.toStdString()},
                {"provenance", {{"generator", "template"}, {"composedAtMs", composedAtMs}, {"sourceActivityAtMs", 1}}},
                {"source", {{"machine", "demo-node"}, {"paneId", paneId.toStdString()}, {"title", "demo"}}}}}};
}

// Drives one sheet model at a time. The model only turns the form into an intent; launch() then
// runs that intent through the container's progress controller, so validation and launching can be
// checked apart.
class StartSheetLaunchTest : public testing::WorkFeedTmuxTest {
 protected:
  void TearDown() override {
    // The model is built on the container, so it goes before the base class takes down what it set
    // up.
    model.reset();
    // Requests still under way end before the fake clock goes.
    (void)settle([] { return false; }, 300);
    WorkFeedTmuxTest::TearDown();
  }

  // Replaces the previous model, so a reference returned by an earlier call dangles from here on.
  // Set up and read one sheet completely before opening the next.
  StartSheetModel& open(const Connection& c) {
    StartSheetConfig config;
    config.connectionId = c.id;
    model = std::make_unique<StartSheetModel>(*container, std::move(config));
    return *model;
  }

  // Runs the launch to its end; the final state.
  OperationProgressState launch(WorkLaunchIntent intent) {
    // Waits until the launch has finished and only then reads the state. A timeout is recorded
    // with EXPECT because ASSERT cannot be used in a function that returns a value; callers then
    // judge the phase, and get an empty state if there is none.
    auto done = testing::start(container->read(operationProgressProvider).launch(std::move(intent)));
    EXPECT_TRUE(settle([&] { return *done; }, 40000));
    const auto& state = container->state(operationProgressProvider);
    return state ? *state : OperationProgressState{};
  }

  // The -p option prints the pane's text to standard output instead of storing it in a tmux
  // buffer.
  QString capture(const QString& pane) const {
    return tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane}).out;
  }

  // Empty until a fleet snapshot has brought the daemon's pane into the mesh state, so callers
  // poll it through settle().
  std::optional<MeshPane> demoPane() const {
    for (const MeshPane& p : container->state(meshStateProvider).allPanes())
      if (p.pane.id == daemon->demoPaneId()) return p;
    return std::nullopt;
  }

  std::unique_ptr<StartSheetModel> model;
};

TEST_F(StartSheetLaunchTest, TheFolderCheckRuns450msAfterTheLastEditAndOnlyTheLastCounts) {
  const QString root = testing::freshFolder(QStringLiteral("sheet-cwd"));
  QDir(root).mkpath(QStringLiteral("there"));
  daemon->serveFilesFrom(root, root);
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  ASSERT_TRUE(connectDaemonClient());
  StartSheetModel& m = open(*c);
  // The folder checks below all depend on this, so the case ends here if the machine cannot be
  // asked.
  ASSERT_TRUE(m.canStatSelectedMachine());

  m.setCwdTyped(root + QStringLiteral("/missing"));
  // 400 ms is short of the 450 ms wait, so the check is still pending. The next 100 ms carry it
  // past, and settle() then gives the daemon's real answer time to arrive.
  advance(Millis(400), Millis(50));
  EXPECT_TRUE(m.cwdCheckPending());
  advance(Millis(100), Millis(50));
  ASSERT_TRUE(settle([&] { return m.cwdMissing(); }));

  m.setCwdTyped(root + QStringLiteral("/there"));
  advance(Millis(500), Millis(50));
  ASSERT_TRUE(settle([&] { return !m.cwdMissing(); }));

  // Two quick edits: only the last one's answer is kept.
  m.setCwdTyped(root + QStringLiteral("/gone"));
  advance(Millis(100), Millis(50));
  // Comes 100 ms after the edit before it, well inside that edit's 450 ms wait.
  m.setCwdTyped(root + QStringLiteral("/there"));
  advance(Millis(1000), Millis(50));
  (void)settle([] { return false; }, 300);
  // The mark was already clear before these edits. The extra real wait gives a stray answer for
  // the missing folder the chance to set it, which is what this would catch.
  EXPECT_FALSE(m.cwdMissing());

  // A relative path is never asked about and clears the mark.
  m.setCwdTyped(root + QStringLiteral("/missing"));
  advance(Millis(500), Millis(50));
  ASSERT_TRUE(settle([&] { return m.cwdMissing(); }));
  m.setCwdTyped(QStringLiteral("relative"));
  advance(Millis(500), Millis(50));
  ASSERT_TRUE(settle([&] { return !m.cwdMissing(); }));
}

TEST_F(StartSheetLaunchTest, AShellAndTheAgentWithAPromptStartOnTheMachineAndTheAgentShowsThePrompt) {
  peers::installWorkIntentRoute(hub);
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  // The launches below send their routine through the hub, so its first tree snapshot has to be
  // there.
  ASSERT_TRUE(settle([&] { return container->state(hubProvider).treeSnapshot.has_value(); }));

  // A plain shell with the default shell needs no folder; "bash" needs one.
  StartSheetModel& check = open(*c);
  check.setRunner(QStringLiteral("none"));
  check.setCwdTyped(QString());
  check.setShell(QStringLiteral("bash"));
  // A refused start returns nothing and leaves its reason in error(); the same sheet can be
  // corrected and started again.
  EXPECT_FALSE(check.start().has_value());
  EXPECT_EQ(check.error(), QStringLiteral("A working directory is required"));
  // The folder is still empty and the shell still "bash", but the message changes: with an agent
  // chosen, the agent's own rule decides.
  check.setRunner(QStringLiteral("claude"));
  EXPECT_FALSE(check.start().has_value());
  EXPECT_EQ(check.error(), QStringLiteral("An agent needs an absolute working directory"));
  check.setRunner(QStringLiteral("none"));
  check.setShell(QStringLiteral("default"));
  // start() hands back an intent, which is dropped here. The model is left submitting, so the next
  // launch begins with a fresh sheet.
  EXPECT_TRUE(check.start().has_value());
  EXPECT_TRUE(check.submitting());

  const QString shellFolder = testing::freshFolder(QStringLiteral("sheet-shell"));
  StartSheetModel& shell = open(*c);
  shell.setRunner(QStringLiteral("none"));
  shell.setCwdTyped(shellFolder);
  shell.setName(QStringLiteral("Shell Here"));
  std::optional<StartSheetLaunch> started = shell.start();
  ASSERT_TRUE(started);
  // The typed name becomes lower case with a hyphen for the space, and the same text then names
  // the tmux session.
  EXPECT_EQ(started->intent.taskName, QStringLiteral("shell-here"));
  EXPECT_FALSE(started->intent.handoffBrief.has_value());
  OperationProgressState done = launch(started->intent);
  ASSERT_EQ(done.phase, OperationPhase::succeeded) << done.error.value_or(QString()).toStdString();
  EXPECT_EQ(done.sessionName, QStringLiteral("shell-here"));
  // Asks tmux itself instead of the app's state. Session name and folder are matched as one
  // string, so the right session must be in the right folder.
  EXPECT_TRUE(tmux({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                    QStringLiteral("#{session_name} #{pane_current_path}")})
                  .out.contains(QStringLiteral("shell-here ") + shellFolder));

  // The folder does not exist yet: the daemon makes it.
  const QString agentFolder = testing::freshFolder(QStringLiteral("sheet-agent")) + QStringLiteral("/new-project");
  StartSheetModel& agent = open(*c);
  agent.setRunner(QStringLiteral("claude"));
  agent.setCwdTyped(agentFolder);
  agent.setFirstMessage(QStringLiteral("say hello from the sheet"));
  started = agent.start();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->intent.initialPrompt, QStringLiteral("say hello from the sheet"));
  // No name was typed, so it comes from the first message: the first four words of "say hello from
  // the sheet", joined by hyphens.
  EXPECT_EQ(started->intent.taskName, QStringLiteral("say-hello-from-the"));
  done = launch(started->intent);
  ASSERT_EQ(done.phase, OperationPhase::succeeded) << done.error.value_or(QString()).toStdString();
  ASSERT_TRUE(done.paneId);
  // Polled, because the agent may draw its prompt some time after the launch has reported success.
  EXPECT_TRUE(settle([&] { return capture(*done.paneId).contains(QStringLiteral("> say hello from the sheet")); }));
  // Keeps only the agent launch routine, since other routines can be sent under the same message
  // type.
  const std::vector<Json> sent = [&] {
    std::vector<Json> out;
    for (const peers::HubWsMessage& msg : hub.messagesOfType(QStringLiteral("run_routine")))
      if (msg.json && json::readQString(*msg.json, "routine_id") == QStringLiteral("launch_agent_pane")) out.push_back(*msg.json);
    return out;
  }();
  // Must stop the case when nothing was sent: back() on an empty vector is undefined behaviour.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(json::readQString(sent.back()["input"], "initialPrompt"), QStringLiteral("say hello from the sheet"));
  EXPECT_EQ(json::readQString(sent.back()["input"], "name"), QStringLiteral("say-hello-from-the"));
}

TEST_F(StartSheetLaunchTest, SessionNamesWithColonsOrDotsAreRefusedAndTheLaunchReportsIt) {
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  ASSERT_TRUE(settle([&] { return container->state(hubProvider).treeSnapshot.has_value(); }));
  StartSheetModel& m = open(*c);
  m.setRunner(QStringLiteral("claude"));
  m.setCwdTyped(testing::freshFolder(QStringLiteral("sheet-bad-name")));
  std::optional<StartSheetLaunch> started = m.start();
  ASSERT_TRUE(started);
  WorkLaunchIntent intent = started->intent;
  // The names go straight into a finished intent, after the sheet has done its part, so the
  // refusal has to come from the launch itself.
  for (const QString& bad : {QStringLiteral("my.project"), QStringLiteral("demo:1")}) {
    intent.taskName = bad;
    const OperationProgressState done = launch(intent);
    EXPECT_EQ(done.phase, OperationPhase::failed) << bad.toStdString();
    EXPECT_TRUE(done.error.value_or(QString()).contains(QStringLiteral("cannot contain"))) << done.error.value_or("").toStdString();
  }
  // The equals sign makes tmux match the whole session name. Without it, tmux would also accept a
  // session whose name merely begins with "my".
  EXPECT_FALSE(tmux({QStringLiteral("has-session"), QStringLiteral("-t"), QStringLiteral("=my")}).ok);
}

TEST_F(StartSheetLaunchTest, WithoutABriefTheSheetSendsItsOwnBlockAndRecordsTheSource) {
  peers::installWorkIntentRoute(hub);
  // With no brief to be had from the hub, the sheet must compose the block itself.
  work->scriptAnswer(kBriefPath, HubResponse::error(404, QStringLiteral("no_brief")));
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  std::optional<MeshPane> pane;
  // The predicate also stores the pane, so once the wait succeeds the optional is filled.
  ASSERT_TRUE(settle([&] { return (pane = demoPane()).has_value(); }));
  StartSheetModel& m = open(*c);
  m.setRunner(QStringLiteral("none"));
  m.setShell(QStringLiteral("bash"));
  m.setCwdTyped(testing::freshFolder(QStringLiteral("sheet-context")));
  m.selectContextPane(pane);
  // A brief is missing while it loads too, so its absence only means something once loading is
  // over.
  ASSERT_TRUE(settle([&] { return !m.briefLoading(); }));
  EXPECT_FALSE(m.handoffBrief().has_value());
  std::optional<StartSheetLaunch> started = m.start();
  ASSERT_TRUE(started);
  ASSERT_TRUE(started->intent.handoffBrief);
  EXPECT_EQ(*started->intent.handoffBrief, m.fallbackBlockFor(*pane));
  EXPECT_TRUE(started->intent.handoffBrief->startsWith(QStringLiteral("[Handoff from ")));
  ASSERT_TRUE(started->intent.contextSource);
  EXPECT_EQ(started->intent.contextSource->paneId, daemon->demoPaneId());
  // The hash is taken over the very text that is sent, which ties the recorded source to that
  // block.
  EXPECT_EQ(started->intent.contextSource->briefHash, handoffBlockHash(*started->intent.handoffBrief));
  const OperationProgressState done = launch(started->intent);
  ASSERT_EQ(done.phase, OperationPhase::succeeded) << done.error.value_or(QString()).toStdString();
  // The record of the launch can reach the hub after the launch has finished, hence the wait
  // before back().
  ASSERT_TRUE(settle([&] { return !hub.requestsTo(QStringLiteral("/v1/work/intent")).empty(); }));
  const auto body = hub.requestsTo(QStringLiteral("/v1/work/intent")).back().json();
  ASSERT_TRUE(body);
  EXPECT_EQ(json::readQString((*body)["contextSource"], "paneId"), daemon->demoPaneId());
}

TEST_F(StartSheetLaunchTest, PreviewRefreshPreviewShowsAndSendsTheRefreshedBlock) {
  // Shared with the route's handler, so the count lives as long as either holds it and carries on
  // however the handler is copied.
  auto served = std::make_shared<int>(0);
  // Each fetch gets a new answer: the first is BLOCK-1 composed at 1000, the second BLOCK-2
  // composed at 2000. The texts checked below therefore show which fetch they came from.
  work->script(kBriefPath, [served, this](const peers::HubRequest&) {
    ++*served;
    return std::optional<HubResponse>(
        HubResponse::json(briefReply(QStringLiteral("BLOCK-%1").arg(*served), daemon->demoPaneId(), 1000 * *served)));
  });
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  std::optional<MeshPane> pane;
  ASSERT_TRUE(settle([&] { return (pane = demoPane()).has_value(); }));
  StartSheetModel& m = open(*c);
  m.setRunner(QStringLiteral("claude"));
  m.setCwdTyped(testing::freshFolder(QStringLiteral("sheet-refresh")));
  m.selectContextPane(pane);
  ASSERT_TRUE(settle([&] { return m.handoffBrief().has_value(); }));
  m.pinBriefIfNeeded();  // Preview
  EXPECT_EQ(m.pinnedBlock(), QStringLiteral("BLOCK-1"));
  m.refreshBrief();
  // Waits for the new text and not just for a brief, because the sheet may still hold BLOCK-1
  // while the refresh is under way.
  ASSERT_TRUE(settle([&] { return m.handoffBrief() && m.handoffBrief()->block == QStringLiteral("BLOCK-2"); }));
  // The first preview already pinned a block. This call has to notice that the brief has changed
  // since; keeping the old pin would show and send BLOCK-1.
  m.pinBriefIfNeeded();  // Preview again
  EXPECT_EQ(m.pinnedBlock(), QStringLiteral("BLOCK-2"));
  std::optional<StartSheetLaunch> started = m.start();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->intent.handoffBrief, QStringLiteral("BLOCK-2"));
  ASSERT_TRUE(started->intent.contextSource);
  // 2000 belongs to the second answer, so the source data was refreshed along with the text.
  EXPECT_EQ(started->intent.contextSource->composedAtMs, 2000);
  EXPECT_EQ(started->intent.contextSource->briefHash, handoffBlockHash(QStringLiteral("BLOCK-2")));

  // Switching panes while a fetch is under way keeps only the newest answer; a
  // pane that left the fleet starts without context.
  StartSheetModel& other = open(*c);
  other.setRunner(QStringLiteral("claude"));
  other.setCwdTyped(testing::freshFolder(QStringLiteral("sheet-gone")));
  // A pane of its own, so that it can be killed while the demo pane stays.
  const QString extra = newWindow(testing::freshFolder(QStringLiteral("sheet-gone-pane")));
  // The app learns of panes through snapshots, so one is pushed after the pane is made and again
  // after it is killed.
  fleet->pushSnapshot();
  std::optional<MeshPane> extraPane;
  ASSERT_TRUE(settle([&] {
    for (const MeshPane& p : container->state(meshStateProvider).allPanes())
      if (p.pane.id == extra) extraPane = p;
    return extraPane.has_value();
  }));
  other.selectContextPane(extraPane);
  ASSERT_TRUE(tmux({QStringLiteral("kill-pane"), QStringLiteral("-t"), extra}).ok);
  fleet->pushSnapshot();
  // The model drops the pane by itself once a snapshot arrives without it. Starting before that
  // would still carry the pane as context.
  ASSERT_TRUE(settle([&] { return !other.contextPane().has_value(); }));
  started = other.start();
  ASSERT_TRUE(started);
  // The loss does not block the start: the launch is marked, and both hand-off fields stay empty
  // together.
  EXPECT_TRUE(started->contextGone);
  EXPECT_FALSE(started->intent.handoffBrief.has_value());
  EXPECT_FALSE(started->intent.contextSource.has_value());
}

}  // namespace
}  // namespace wendrake
