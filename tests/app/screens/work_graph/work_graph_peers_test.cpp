// The work graph against the test hub over a real tmux server: renaming a project
// through the hub routine, a refused rename, and closing panes, with and without the
// conversation the pane must still hold.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <QLabel>
#include <QLineEdit>

#include "app/models/connection.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/work_feed_list_provider.h"
#include "app/screens/work_graph/work_graph_screen.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/services/work_resume/work_test_support.h"
#include "tests/peers/tmux_server.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Drives a mounted WorkGraphBody against a test hub and a daemon with its own tmux server, and
// judges a dialog's effect by the run_routine messages the hub got, by what tmux reports and by
// what the mesh state and window show. SetUp starts a session named build, installs the work
// routes, signs in and waits until a row for that session is listed. A test then resolves the row
// to a target and hands it to rename or close, which work the dialogs as a user would. Results
// arrive asynchronously, so tests wait with settle before they assert.
class WorkGraphPeersTest : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be checked
    // before the daemon and fleet are used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("build")}).ok);
    work = peers::installTmuxWorkService(hub, *daemon, *fleet, {});
    connectSignedInAs(QStringLiteral("ada"));
    accountRecord_ = container->listen(accountInfoProvider, [](const auto&) {});
    ASSERT_TRUE(fleetMachineListed(8000));
    // The first tree came before the machine was a saved connection; send it again.
    fleet->pushSnapshot();
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 700));
    new OverlayHost(&harness->window());
    body = harness->mount(new WorkGraphBody);
    // The row appears some time after the snapshot is sent. If it never does, the loop below
    // reports the id and session of the rows that did arrive.
    const bool listed = settle([&] { return rowInSession(QStringLiteral("build")).has_value(); }, 8000);
    if (!listed)
      for (const WorkListItem& row : rows().items)
        ADD_FAILURE() << row.id.toStdString() << " " << row.session.value_or("-").toStdString();
    ASSERT_TRUE(listed);
  }

  void TearDown() override {
    // Order matters: the harness was built on the container and goes first, the subscription is
    // dropped while its container still exists, and the routes go before the base class tears down
    // the hub, daemon and fleet they were given.
    harness.reset();
    accountRecord_ = {};
    container.reset();
    work.reset();
    TmuxFleetTest::TearDown();
  }

  peers::TmuxCall tmux(const QStringList& args) { return daemon->tmux().run(args); }
  bool sessionExists(const QString& name) {
    // The = prefix makes tmux match the whole name. Without it a prefix is enough, so build would
    // still be found when only build-2 exists.
    return tmux({QStringLiteral("has-session"), QStringLiteral("-t"), QLatin1Char('=') + name}).ok;
  }
  bool paneListed(const QString& paneId) {
    // -a covers the panes of every session. The output has one id per line and whole lines are
    // compared, so %1 is not found in %10.
    return tmux({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_id}")})
        .out.split(u'\n')
        .contains(paneId);
  }
  const WorkRows& rows() { return container->read(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand})); }
  std::optional<WorkListItem> rowInSession(const QString& session) {
    for (const WorkListItem& row : rows().items)
      if (row.session == session) return row;
    return std::nullopt;
  }
  bool meshHasSession(const QString& name) {
    const MachineState* m = container->state(meshStateProvider).machine(fleet->connectionId());
    // An unknown machine reads as not having the session, so a wait for a name to vanish is paired
    // with one for the new name to appear.
    if (!m) return false;
    for (const PresentedSession& s : m->presentedSessions())
      if (s.name == name) return true;
    return false;
  }
  bool shows(const QString& text) {
    for (QLabel* l : harness->window().findChildren<QLabel*>())
      if (l->isVisible() && l->text() == text) return true;
    return false;
  }
  // Searches the dumped JSON for the id and counts from the start of the test, so a second rename
  // brings the count to 2, not back to 1.
  int routineCount(const char* routineId) {
    int n = 0;
    for (const peers::HubWsMessage& m : hub.messagesOfType(QStringLiteral("run_routine")))
      if (m.json && QString::fromStdString(m.json->dump()).contains(QString::fromLatin1(routineId))) ++n;
    return n;
  }
  void rename(const WorkListTarget& target, const QString& name) {
    // The dialog's coroutine waits for the user, so it is spawned and the field looked for once it
    // has appeared. The assertion below leaves only this helper on failure, not the calling test.
    spawn(body->_showRenameDialog(target), "test.rename");
    ASSERT_TRUE(settle([&] { return harness->find<QLineEdit>(QStringLiteral("work-graph-rename-field")) != nullptr; }));
    harness->find<QLineEdit>(QStringLiteral("work-graph-rename-field"))->setText(name);
    harness->find<QAbstractButton>(QStringLiteral("work-graph-rename-confirm"))->click();
  }
  // The row and the target are separate arguments, so a test can change the row's close target and
  // still point at the same pane.
  void close(const WorkListItem& row, const WorkListTarget& target) {
    spawn(body->_showKillDialog(row, target), "test.close");
    ASSERT_TRUE(settle([&] { return harness->find<QAbstractButton>(QStringLiteral("grid-dialog-confirm")) != nullptr; }));
    harness->find<QAbstractButton>(QStringLiteral("grid-dialog-confirm"))->click();
  }

  std::unique_ptr<peers::HubWorkRoutes> work;
  ProviderSubscription accountRecord_;
  std::unique_ptr<testing::WidgetHarness> harness;
  WorkGraphBody* body = nullptr;
};

TEST_F(WorkGraphPeersTest, RenamingAProjectGoesThroughTheHubAndAFailedOneLeavesTheName) {
  const WorkListItem row = *rowInSession(QStringLiteral("build"));
  const std::optional<WorkListTarget> target = body->_targetFor(rows(), row);
  ASSERT_TRUE(target.has_value());
  rename(*target, QStringLiteral("build-2"));
  ASSERT_TRUE(settle([&] { return shows(QStringLiteral("Renamed project to \"build-2\"")); }, 8000));
  EXPECT_EQ(routineCount("rename_tmux_session"), 1);
  EXPECT_TRUE(sessionExists(QStringLiteral("build-2")));
  EXPECT_FALSE(sessionExists(QStringLiteral("build")));
  // The fleet model holds the new name (a conversation row keeps the hub's name for
  // its session until the next resume search).
  ASSERT_TRUE(settle([&] { return meshHasSession(QStringLiteral("build-2")) && !meshHasSession(QStringLiteral("build")); }));

  // The daemon's own session is taken: the hub refuses, one message, the name stays.
  OverlayHost::of(body)->snackBars().hideCurrent();
  // The target was resolved before the first rename and still says build, so a copy is given the
  // name the session has now.
  WorkListTarget renamed = *target;
  renamed.sessionName = QStringLiteral("build-2");
  rename(renamed, daemon->sessionName());
  const QString refusal = QStringLiteral("Bad state: a session named ") + daemon->sessionName() + QStringLiteral(" exists");
  const bool refused = settle([&] { return shows(refusal); }, 10000);
  if (!refused)
    for (QLabel* l : harness->window().findChildren<QLabel*>())
      if (l->isVisible()) ADD_FAILURE() << l->text().toStdString();
  ASSERT_TRUE(refused);
  // A count of 2 shows that the refused rename did reach the hub and was not stopped in the
  // dialog.
  EXPECT_EQ(routineCount("rename_tmux_session"), 2);
  EXPECT_TRUE(sessionExists(QStringLiteral("build-2")));
  EXPECT_TRUE(meshHasSession(QStringLiteral("build-2")));
}

TEST_F(WorkGraphPeersTest, ClosingAPaneRowKillsItAndAnExpectedConversationGuardsThePane) {
  const WorkListItem row = *rowInSession(QStringLiteral("build"));
  const WorkListTarget target = *body->_targetFor(rows(), row);
  ASSERT_TRUE(paneListed(target.paneId));

  // A pane that holds other work than expected stays.
  WorkListItem guarded = row;
  guarded.closeTarget = WorkCloseTarget{.paneId = target.paneId, .expectConversationId = QStringLiteral("conv-other")};
  close(guarded, target);
  ASSERT_TRUE(settle([&] { return routineCount("kill_tmux_pane") == 1; }, 8000));
  // The message's arrival says nothing about its outcome. Once the dialog is gone, another 300 ms
  // of events gives a wrong kill time to show, and the next close cannot pick up the old confirm
  // button.
  ASSERT_TRUE(settle([&] { return harness->find<QAbstractButton>(QStringLiteral("grid-dialog-confirm")) == nullptr; }));
  (void)testing::pumpEvents(300);
  EXPECT_TRUE(paneListed(target.paneId));
  const std::vector<peers::HubWsMessage> kills = hub.messagesOfType(QStringLiteral("run_routine"));
  EXPECT_TRUE(QString::fromStdString(kills.back().json->dump()).contains(QStringLiteral("conv-other")));

  // The row itself: a conversation whose pane binding is confirmed names it.
  ASSERT_TRUE(row.closeTarget.has_value());
  // The session's row may be of either kind, and a conversation id is required only of a strand.
  if (row.kind == WorkRowKind::strand) {
    ASSERT_TRUE(row.closeTarget->expectConversationId.has_value());
  }
  close(row, target);
  ASSERT_TRUE(settle([&] { return !paneListed(target.paneId); }, 8000));
  if (row.kind == WorkRowKind::strand) {
    // The earlier list is a copy from before this close, so the messages are fetched again.
    const std::vector<peers::HubWsMessage> all = hub.messagesOfType(QStringLiteral("run_routine"));
    EXPECT_TRUE(QString::fromStdString(all.back().json->dump()).contains(*row.closeTarget->expectConversationId));
  }
}

}  // namespace
}  // namespace wendrake
