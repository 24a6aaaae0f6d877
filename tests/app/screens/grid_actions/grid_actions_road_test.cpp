// The grid's project and pane actions against the test hub over a real tmux server:
// routine replies, delete, close, rename, the merge with its refusals and retries, and
// the layout slots that follow each change.
#include <QPointer>
#include <QRandomGenerator>

#include "app/models/connection.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/device_layout_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/screens/command_grid/grid_action_dialogs.h"
#include "app/screens/command_grid/grid_actions.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/work_resume/work_test_support.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/peers/tmux_server.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::Caught;

// Covers both readings of a routine reply. Success needs the JSON value true, so the text "true"
// counts as failure. The message is the first non-blank one of result.message, error and the
// caller's fallback, with outer spaces removed.
TEST(GridRoutineReplyTest, SuccessOnlyWhenTrueAndTheMessageFallsBackInOrder) {
  struct Case {
    const char* what;
    std::optional<const char*> reply;
    bool succeeded;
    const char* message;
  };
  // In the third row result.message holds only spaces, so it is passed over and " denied " from
  // error comes back as "denied". When error is blank too, the fallback is used.
  const Case cases[] = {
      {"no reply", std::nullopt, false, "fallback"},
      {"failed with result.message", R"({"success":false,"result":{"message":"  no such session "},"error":"e"})", false,
       "no such session"},
      {"blank result.message, error", R"({"success":false,"result":{"message":"  "},"error":" denied "})", false,
       "denied"},
      {"only error", R"({"success":false,"error":"denied"})", false, "denied"},
      {"neither", R"({"success":false,"error":"   "})", false, "fallback"},
      {"success as text", R"({"success":"true"})", false, "fallback"},
      {"success true", R"({"success":true,"result":{"message":"done"}})", true, "done"},
  };
  for (const Case& c : cases) {
    // A case without a reply stays nullopt and is never parsed, which keeps "no answer came" apart
    // from an answer that reports failure.
    const std::optional<Json> reply = c.reply ? json::parse(std::string_view(*c.reply)) : std::nullopt;
    EXPECT_EQ(gridRoutineSucceeded(reply), c.succeeded) << c.what;
    EXPECT_EQ(gridRoutineMessage(reply, QStringLiteral("fallback")), QString::fromUtf8(c.message)) << c.what;
  }
}

// Joins a tmux server, the test hub and the app's provider container. An action goes from the
// container through the hub to tmux, and a pushed snapshot brings the new session tree back. Tests
// therefore check up to three places: tmux itself, the mesh state and the desktop layout slots.
class GridActionsRoadTest : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // next lines would use a daemon and fleet that may not exist.
    if (HasFatalFailure()) return;
    work = peers::installTmuxWorkService(hub, *daemon, *fleet, {});
    // The merge route shares the merges script with the test, which sets the refusals and counts
    // the requests. The callback pushes a snapshot so that the container can see the moved
    // windows.
    peers::installTmuxSessionMerge(hub, *daemon, merges, [this] { fleet->pushSnapshot(); });
    connectSignedInAs(QStringLiteral("ada"));
    accountRecord_ = container->listen(accountInfoProvider, [](const auto&) {});
    ASSERT_TRUE(fleetMachineListed(8000));
    // Valid only after the wait above, since the lookup result is dereferenced directly.
    machine = *container->read(connectionsProvider).getById(fleet->connectionId());
    layouts = container->listen(deviceLayoutProvider, [](const auto&) {});
  }

  // Subscriptions go before the container they listen to, and the container goes before the hub
  // routes and the tmux fleet, so no provider is left running against a service that is already
  // gone.
  void TearDown() override {
    accountRecord_ = {};
    layouts = {};
    container.reset();
    work.reset();
    TmuxFleetTest::TearDown();
  }

  // Runs a task to its end and returns its value or its error. A step above zero moves the test
  // clock forward on every poll, which lets retry waits run out without real waiting; with zero
  // the clock is left alone. On a timeout the expectation fails and an empty result comes back, so
  // callers still assert on value or error.
  template <class T>
  Caught<T> await(QCoro::Task<T> task, Millis step = Millis(0)) {
    auto out = testing::capture(std::move(task));
    EXPECT_TRUE(settle(
        [&] {
          if (step.count() > 0) clock.advance(step);
          return out->has_value();
        },
        10000));
    return out->has_value() ? std::move(**out) : Caught<T>{};
  }

  // A session with `windows` windows; the pane id of each window.
  QStringList newSession(const QString& name, int windows = 1) {
    QStringList panes;
    // The session is detached because no terminal is attached, and -P with -F makes tmux print the
    // new pane's id, which is the only output read here.
    peers::TmuxCall made = daemon->tmux().run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                               name, QStringLiteral("-P"), QStringLiteral("-F"), QStringLiteral("#{pane_id}")});
    EXPECT_TRUE(made.ok) << made.err.toStdString();
    panes << made.out.trimmed();
    for (int i = 1; i < windows; ++i) {
      // "=" asks tmux for an exact session name, and the trailing ":" makes the target the
      // session, so the window gets the next free index.
      made = daemon->tmux().run({QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-t"),
                                 QLatin1Char('=') + name + QLatin1Char(':'), QStringLiteral("-P"), QStringLiteral("-F"),
                                 QStringLiteral("#{pane_id}")});
      EXPECT_TRUE(made.ok) << made.err.toStdString();
      panes << made.out.trimmed();
    }
    // The actions work from the container's view of the fleet, not from tmux, so the helper
    // returns only once the new session is visible there.
    fleet->pushSnapshot();
    EXPECT_TRUE(settle([&] { return fleetHas(name); }, 8000)) << name.toStdString();
    return panes;
  }

  // Asks tmux directly. Without "=" tmux also accepts a prefix, and a session named "src-2" would
  // answer for "src".
  bool tmuxHas(const QString& name) const {
    return daemon->tmux().run({QStringLiteral("has-session"), QStringLiteral("-t"), QLatin1Char('=') + name}).ok;
  }

  // Looks in the container's mesh state, which can lag behind tmux until a snapshot arrives. An
  // unknown machine, a machine without a tree and an unknown name all give nullopt.
  std::optional<TmuxSession> fleetSession(const QString& name) {
    const MachineState* m = container->state(meshStateProvider).machine(machine.id);
    if (!m || !m->sessionTree) return std::nullopt;
    for (const TmuxSession& s : *m->sessionTree) {
      if (s.name == name) return s;
    }
    return std::nullopt;
  }
  bool fleetHas(const QString& name) { return fleetSession(name).has_value(); }

  // Saving a slot is asynchronous; waiting here means the action under test starts from the
  // finished layout.
  void setSlot(int index, LayoutSlot slot) {
    auto done = testing::start(container->read(deviceLayoutProvider).setSlot(DeviceClass::desktop, index, std::move(slot)));
    EXPECT_TRUE(settle([&] { return *done; }));
  }
  LayoutSlot slotAt(int index) { return container->read(deviceLayoutProvider).layoutFor(DeviceClass::desktop).slotList.at(index); }

  GridActions actions() { return GridActions(*container); }
  // The first merge entry in the journal, which is enough because each test that reads it runs a
  // single merge.
  std::optional<UserOperation> mergeOperation() {
    for (const UserOperation& op : container->state(operationJournalProvider).operations)
      if (op.kind == UserOperationKind::tmuxSessionMerge) return op;
    return std::nullopt;
  }

  std::unique_ptr<peers::HubWorkRoutes> work;
  std::shared_ptr<peers::TmuxMergeScript> merges = std::make_shared<peers::TmuxMergeScript>();
  ProviderSubscription accountRecord_;
  ProviderSubscription layouts;
  Connection machine;
};

TEST_F(GridActionsRoadTest, DeletingAProjectKillsItAndEmptiesExactlyItsSlots) {
  const QStringList panes = newSession(QStringLiteral("scratch"));
  // Three slots tell the matching rule apart: slot 0 shows the deleted session, slot 1 another
  // session on the same machine, and slot 2 the same session name and pane id on another machine.
  // Only slot 0 may be emptied.
  setSlot(0, {machine.id, QStringLiteral("scratch"), 0, panes.front()});
  setSlot(1, {machine.id, daemon->sessionName(), 0, QStringLiteral("%0")});
  setSlot(2, {QStringLiteral("other-machine"), QStringLiteral("scratch"), 0, panes.front()});

  // Everything is passed as a parameter because parameters are copied into the coroutine's frame,
  // while captures would stay in the temporary lambda. The co_return gives await a value that
  // means the action ended without an error.
  const Caught<bool> done = await([](GridActions a, Connection c) -> QCoro::Task<bool> {
    co_await a.killSessionAndVacateSlots(c, QStringLiteral("scratch"));
    co_return true;
  }(actions(), machine));
  ASSERT_TRUE(done.value) << done.error.value_or(QString()).toStdString();
  EXPECT_FALSE(tmuxHas(QStringLiteral("scratch")));
  EXPECT_FALSE(fleetHas(QStringLiteral("scratch")));
  EXPECT_TRUE(slotAt(0).isEmpty());
  EXPECT_EQ(slotAt(1).sessionName, daemon->sessionName());
  EXPECT_EQ(slotAt(2).connectionId, QStringLiteral("other-machine"));
  const Json input = *json::readObject(*hub.messagesOfType(QStringLiteral("run_routine")).back().json, "input");
  EXPECT_EQ(json::readQString(input, "sessionName"), QStringLiteral("scratch"));

  // A session the server does not have: the routine's own words come back.
  const Caught<bool> missing = await([](GridActions a, Connection c) -> QCoro::Task<bool> {
    co_await a.killSessionAndVacateSlots(c, QStringLiteral("scratch"));
    co_return true;
  }(actions(), machine));
  ASSERT_TRUE(missing.error);
  EXPECT_TRUE(missing.error->contains(QStringLiteral("scratch"))) << missing.error->toStdString();
}

TEST_F(GridActionsRoadTest, ClosingAPaneKillsItAndVacatesItsSlot) {
  // Two windows, so that closing the second one's pane leaves the session alive and slot 1 has a
  // sibling pane that must stay.
  const QStringList panes = newSession(QStringLiteral("closer"), 2);
  setSlot(0, {machine.id, QStringLiteral("closer"), 1, panes.at(1)});
  setSlot(1, {machine.id, QStringLiteral("closer"), 0, panes.at(0)});
  const Caught<bool> done = await([](GridActions a, Connection c, QString pane) -> QCoro::Task<bool> {
    co_await a.killPane(c, pane);
    co_return true;
  }(actions(), machine, panes.at(1)));
  ASSERT_TRUE(done.value) << done.error.value_or(QString()).toStdString();
  // -a lists the panes of the whole server, so a pane that had merely moved to another session
  // would still be found.
  const QString listed = daemon->tmux().run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                                             QStringLiteral("#{pane_id}")}).out;
  EXPECT_FALSE(listed.split(u'\n').contains(panes.at(1)));
  EXPECT_TRUE(slotAt(0).isEmpty());
  EXPECT_EQ(slotAt(1).paneId, panes.at(0));
}

TEST_F(GridActionsRoadTest, RenamingMovesTheProjectAndItsSlotsAndRefusesTmuxSeparators) {
  const QStringList panes = newSession(QStringLiteral("old-name"));
  setSlot(0, {machine.id, QStringLiteral("old-name"), 0, panes.front()});
  // tmux reads ":" and "." in a target as the separators between session, window and pane, so a
  // name with either could not be addressed reliably.
  for (const char* bad : {"api.v2", "a:b"}) {
    const Caught<bool> refused = await([](GridActions a, Connection c, QString to) -> QCoro::Task<bool> {
      co_await a.renameSessionAndUpdateSlots(c, QStringLiteral("old-name"), to);
      co_return true;
    }(actions(), machine, QString::fromLatin1(bad)));
    EXPECT_TRUE(refused.error) << bad;
  }
  EXPECT_TRUE(tmuxHas(QStringLiteral("old-name")));
  const Caught<bool> done = await([](GridActions a, Connection c) -> QCoro::Task<bool> {
    co_await a.renameSessionAndUpdateSlots(c, QStringLiteral("old-name"), QStringLiteral("new-name"));
    co_return true;
  }(actions(), machine));
  ASSERT_TRUE(done.value) << done.error.value_or(QString()).toStdString();
  EXPECT_TRUE(tmuxHas(QStringLiteral("new-name")));
  EXPECT_FALSE(tmuxHas(QStringLiteral("old-name")));
  // A rename changes only the session name; the window index and the pane id stay as they were.
  EXPECT_EQ(slotAt(0), (LayoutSlot{machine.id, QStringLiteral("new-name"), 0, panes.front()}));
}

// The rename dialog: a taken name turns it into the merge offer, which moves the
// source's windows into the taken session on the tmux server.
TEST_F(GridActionsRoadTest, RenamingOntoATakenNameOffersTheMergeAndConfirmingItMerges) {
  (void)newSession(QStringLiteral("src"), 2);
  (void)newSession(QStringLiteral("dst"));
  const std::optional<TmuxSession> source = fleetSession(QStringLiteral("src"));
  ASSERT_TRUE(source.has_value());
  // As the grid shows it: in the window's overlay host, over a page.
  testing::WidgetHarness harness(*container, QSize(720, 480));
  new OverlayHost(&harness.window());
  auto* grid = new QWidget;
  harness.mount(grid);
  // The dialog's task is started and not awaited, which is why the test has to wait for the dialog
  // to close before it ends.
  spawn(showRenameSessionDialog(grid, *container, machine, *source), "test.rename");
  harness.settle();
  auto* dialog = harness.window().findChild<RenameSessionDialog*>();
  ASSERT_NE(dialog, nullptr);
  // An invalid name shows an error and never becomes a merge offer, so the name check comes before
  // the lookup of taken names.
  for (const char* bad : {"", "a:b"}) {
    dialog->field()->setText(QString::fromLatin1(bad));
    dialog->submit();
    EXPECT_FALSE(dialog->errorText().isEmpty()) << bad;
    EXPECT_FALSE(dialog->mergeTarget().has_value()) << bad;
  }
  // The outer spaces are dropped here, so " dst " matches the existing session "dst".
  dialog->field()->setText(QStringLiteral(" dst "));
  dialog->submit();
  harness.settle();
  ASSERT_EQ(dialog->mergeTarget(), std::optional<QString>(QStringLiteral("dst")));
  EXPECT_TRUE(dialog->errorText().isEmpty());
  EXPECT_TRUE(dialog->offerText().contains(QStringLiteral("src"))) << dialog->offerText().toStdString();
  EXPECT_TRUE(dialog->offerText().contains(QStringLiteral("dst"))) << dialog->offerText().toStdString();
  harness.renderToPng(QStringLiteral("grid-rename-merge-offer"));
  // QPointer becomes null when the dialog is destroyed. After confirmMerge the raw pointer may
  // dangle, so the wait below looks only at this one.
  const QPointer<RenameSessionDialog> shown(dialog);
  dialog->confirmMerge();
  // The dialog closes once the merge, the tree refresh and the slots are done, so
  // nothing of it is left running when the test's container goes.
  ASSERT_TRUE(settle([&] {
    clock.advance(Millis(50));
    return !shown && merges->requests == 1 && !tmuxHas(QStringLiteral("src"));
  }, 10000));
  const peers::TmuxCall windows = daemon->tmux().run(
      {QStringLiteral("list-windows"), QStringLiteral("-t"), QStringLiteral("=dst"), QStringLiteral("-F"), QStringLiteral("#{window_id}")});
  ASSERT_TRUE(windows.ok);
  EXPECT_EQ(windows.out.trimmed().split(u'\n').size(), 3) << "dst's window and src's two";
}

TEST_F(GridActionsRoadTest, AMergeRetriesTransientRefusalsThenMovesTheWindowsAndRepointsSlots) {
  const QStringList source = newSession(QStringLiteral("src"), 3);
  newSession(QStringLiteral("dst"), 1);
  // Slot 0 shows a real pane of the source. Slot 1 names a pane that is not among the source's
  // panes, to show what happens to a slot whose pane cannot be found after the merge.
  setSlot(0, {machine.id, QStringLiteral("src"), 2, source.at(2)});
  setSlot(1, {machine.id, QStringLiteral("src"), 7, QStringLiteral("%9999")});
  // Two refusals and then a success make three requests in all.
  merges->refusals = {QStringLiteral("not connected"), QStringLiteral("not connected")};
  // Time is read from the test clock, which await moves by 50 ms a poll. The two waits add up to
  // 400 + 900 = 1300 ms, so at least 26 steps are needed before the third request.
  const qint64 started = clock.monotonic().count();
  const Caught<std::optional<qint64>> moved =
      await(actions().mergeSessionAndUpdateSlots(machine, QStringLiteral("src"), QStringLiteral("dst")), Millis(50));
  ASSERT_TRUE(moved.value) << moved.error.value_or(QString()).toStdString();
  EXPECT_EQ(*moved.value, 3);
  EXPECT_EQ(merges->requests, 3);
  EXPECT_GE(clock.monotonic().count() - started, 1300) << "waits of 400 and 900 ms";
  EXPECT_FALSE(tmuxHas(QStringLiteral("src")));
  const std::optional<UserOperation> found = mergeOperation();
  ASSERT_TRUE(found);
  const UserOperation& op = *found;
  EXPECT_EQ(op.kind, UserOperationKind::tmuxSessionMerge);
  EXPECT_EQ(op.status, UserOperationStatus::confirmed);
  // The retries happen inside one attempt: three requests went out, but the journal counts one.
  EXPECT_EQ(op.attemptCount, 1);
  // The moved pane's slot follows it into the target and its new window.
  const std::optional<TmuxSession> dst = fleetSession(QStringLiteral("dst"));
  ASSERT_TRUE(dst);
  // The index a moved window gets in the target is not fixed in advance. The pane id survives the
  // move, so it is used to find the window that now holds the pane.
  std::optional<qint64> window;
  for (const TmuxWindow& w : dst->windows)
    for (const TmuxPane& p : w.panes)
      if (p.id == source.at(2)) window = w.index;
  ASSERT_TRUE(window);
  EXPECT_EQ(slotAt(0), (LayoutSlot{machine.id, QStringLiteral("dst"), *window, source.at(2)}));
  // With no such pane in the target, only the session name changes and window 7 is kept.
  EXPECT_EQ(slotAt(1), (LayoutSlot{machine.id, QStringLiteral("dst"), 7, QStringLiteral("%9999")}));
}

TEST_F(GridActionsRoadTest, AForbiddenMergeFailsItsJournalEntryAndChangesNothing) {
  newSession(QStringLiteral("keep-src"));
  newSession(QStringLiteral("keep-dst"));
  // Unlike "not connected" in the retry test, this refusal is final, so one request is expected
  // even though the clock keeps moving.
  merges->refusals = {QStringLiteral("daemon_forbidden")};
  const Caught<std::optional<qint64>> moved = await(
      actions().mergeSessionAndUpdateSlots(machine, QStringLiteral("keep-src"), QStringLiteral("keep-dst")), Millis(50));
  ASSERT_TRUE(moved.error);
  // The error may carry a prefix, so only its end is compared; the journal's detail below must
  // match exactly.
  EXPECT_TRUE(moved.error->endsWith(QStringLiteral("Hub merge failed: daemon_forbidden"))) << moved.error->toStdString();
  EXPECT_EQ(merges->requests, 1) << "a refusal with a reason is not retried";
  EXPECT_TRUE(tmuxHas(QStringLiteral("keep-src")));
  const std::optional<UserOperation> found = mergeOperation();
  ASSERT_TRUE(found);
  const UserOperation& op = *found;
  EXPECT_EQ(op.status, UserOperationStatus::failed);
  EXPECT_EQ(op.statusDetail, QStringLiteral("Hub merge failed: daemon_forbidden"));
}

}  // namespace
}  // namespace wendrake
