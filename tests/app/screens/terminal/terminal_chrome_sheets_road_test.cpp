// The terminal screen's context rail, upload sheet and control sheet end to end: a
// live pane over the test hub and the test daemon on a fake clock, with a scripted
// upload sheet that calls the screen's callbacks in the sheet's order.
#include "app/components/terminal_chrome_chip.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "runtime/async/spawn.h"
#include "app/components/connection_graph.h"
#include "app/components/link_control.h"
#include "app/models/connection.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/link_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/upload_providers.h"
#include "app/screens/terminal/operation_queue_sheet.h"
#include "app/screens/terminal/terminal_breadcrumb_header.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_control_sheet_model.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_topology_panel.h"
#include "app/screens/terminal/upload_sheet_builder.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/extensions/rail_registry.h"
#include "app/services/navigation/address_bar.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/active_terminal.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/services/uploads/upload_owner.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "app/components/download_toast.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// What the scripted sheet was given, and how often the sheet was built.
struct ScriptedUploadSheets {
  // One entry for each time the builder ran, oldest first, so the size tells how many sheets were
  // opened. Tests copy an entry out before they go on: a later sheet appends here, and a vector
  // that grows may move its elements and leave references to them dangling.
  std::vector<UploadSheetArgs> opened;
  // The widget of the newest sheet, which tests hand to OverlayHost::close. A QPointer turns null
  // by itself when the widget is deleted, so a sheet already gone does not leave a dangling
  // address here.
  QPointer<QWidget> widget;
  // Needs at least one opened sheet, since back() on an empty vector is undefined. Tests therefore
  // assert the size of `opened` first, and the builder calls this right after its own push_back.
  UploadSheetArgs& last() { return opened.back(); }
};

// One call of the commitPastePath seam. The text is kept here instead of being typed into the
// pane, so a test can compare the exact string, quotes and trailing space included.
struct RecordedPaste {
  QString text;
  QString paneKey;
  std::optional<QString> targetPaneId;
};

// Each test calls signInWithMachine(), then openLive(), and then drives the screen's chromeSheets_
// directly or through widgets. What the sheets, seams and upload connector were asked to do
// collects in the fields at the end. The lambdas handed to the providers capture `this`, so they
// may run only while the fixture lives.
class TerminalChromeSheetsRoad : public testing::TerminalScreenRoad {
 protected:
  void SetUp() override {
    TerminalScreenRoad::SetUp();
    // The sheets, dialogs and snack bars of the window, as the application shell has.
    withOverlayHost = true;
  }

  // Replaces the rail's and the upload sheet's outward calls. The two coroutines record what they
  // are given, and the three chip factories return plain labels whose object names can be looked
  // up. Without them the rail test would have no desktop, plugin chip or plugin action entry of
  // known content.
  TerminalChromeSeams scriptedSeams() {
    TerminalChromeSeams seams;
    // Records the paste and answers true, which pastePaths passes on as its own result. The
    // strings are parameters by value, so the coroutine owns them. A call that never arrives here,
    // as with a refused path, leaves `pastes` unchanged, and that is how a refusal is checked.
    seams.commitPastePath = [this](TerminalScreenState&, QString text, QString paneKey,
                                   std::optional<QString> target) -> QCoro::Task<bool> {
      pastes.push_back({text, paneKey, target});
      co_return true;
    };
    seams.saveCommandDraft = [this](TerminalScreenState&, QString paneKey, QString text) -> QCoro::Task<void> {
      drafts.emplace_back(paneKey, text);
      co_return;
    };
    seams.desktopControlChip = [](TerminalScreenState&, std::function<void()>) {
      auto* chip = new QLabel(QStringLiteral("🔒 Desktop"));
      chip->setObjectName(QStringLiteral("rail-desktop-control"));
      return static_cast<QWidget*>(chip);
    };
    seams.pluginChips = [](const PluginRailContext&, std::function<void(QString, QString)>, QWidget*,
                           std::function<void()>) {
      auto* chip = new QLabel(QStringLiteral("⚑ plugin"));
      chip->setObjectName(QStringLiteral("rail-plugin-chip"));
      return std::vector<QWidget*>{chip};
    };
    seams.pluginActionStrip = [](const PluginRailContext&, const QString&) {
      auto* strip = new QLabel(QStringLiteral("▶ actions"));
      strip->setObjectName(QStringLiteral("rail-plugin-actions"));
      return static_cast<QWidget*>(strip);
    };
    return seams;
  }

  // Hides the base method of the same name and forwards to it with three providers overridden. The
  // overrides have to be in place before openLive(), because the screen's sheets take the factory,
  // the builder and the seams from those providers.
  void signInWithMachine() {
    // Answers at once that the upload link is connected and counts the call. The count shows
    // whether client() really went through the connector, and how often.
    auto connector = [this](DaemonClient&, QString, std::function<bool()>) -> QCoro::Task<bool> {
      ++uploadConnects;
      co_return true;
    };
    auto factory = std::make_shared<DaemonUploadFileServiceFactory>([](const QString&) { return true; }, connector);
    // The order inside matters: the arguments are moved into `opened` first, and the handle is
    // then read from last(), because `args` is empty of its contents after the move. The count of
    // `opened` thus goes up by one for each sheet built.
    UploadSheetBuilder builder = [this](UploadSheetArgs args) {
      auto* widget = new QWidget;
      widget->setObjectName(QStringLiteral("scripted-upload-sheet"));
      // An empty QWidget has no size hint of its own, so the sheet would have no height to lay out
      // without this minimum.
      widget->setMinimumHeight(80);
      sheets.opened.push_back(std::move(args));
      sheets.widget = widget;
      // A second owner of the link handle. It stays alive after the sheet and the screen have let
      // go of theirs, so that its closeCount() can still be read.
      handles.push_back(sheets.last().fileService);
      return widget;
    };
    TerminalScreenRoad::signInWithMachine({}, {overrideWithValue(daemonUploadFileServiceFactoryProvider, factory),
                                               overrideWithValue(uploadSheetBuilderProvider, builder),
                                               overrideWithValue(terminalChromeSeamsProvider, scriptedSeams())});
  }

  // Moves the fake clock by exactly `ms`, letting posted work run.
  void step(int ms) {
    // The time passes in slices of 50 ms, so step(700) is 14 slices and timers that fall due on
    // the way run between them rather than all at the end.
    advance(Millis(ms), Millis(50));
    harness->settle();
  }

  // Asks the navigator to go back as the user would and reports whether a page was popped. False
  // means the page refused. The pop is a coroutine, so its result is waited for. The check is an
  // EXPECT because an ASSERT can't be used in a function that returns a value; value_or(false)
  // covers a pop that never finished.
  bool tryBack() {
    auto popped = testing::start(navigator->maybePop());
    harness->settle();
    EXPECT_TRUE(testing::waitFor([&] { return popped->has_value(); }));
    return popped->value_or(false);
  }

  // Looks for the text anywhere inside a line, so a prefix or suffix around the message does not
  // matter.
  bool consoleHas(const QString& text) const {
    for (const QString& line : console)
      if (line.contains(text)) return true;
    return false;
  }

  // The journal belongs to the container and not to the screen, so it can still be read after the
  // page was popped. The reference is to the live notifier: state() has to be asked again after
  // each change.
  OperationJournalNotifier& journal() { return container->read(operationJournalProvider); }

  // A typed text in the journal, moved on to `status` with `detail`.
  UserOperation journalledText(const QString& connectionId, const QString& paneId,
                               const std::optional<QString>& paneKey, const QString& text,
                               UserOperationStatus status = UserOperationStatus::failed,
                               const QString& detail = QStringLiteral("Could not queue this input")) {
    // Each a moment after the one before, so the newest-first order is the order made.
    advance(Millis(5), Millis(5));
    OperationJournalNotifier& j = journal();
    const UserOperation op =
        j.acceptTerminalText(connectionId, paneId, paneKey, true, UserOperationSource::modalInput, text);
    // Queued, like other statuses without a case, falls to the default and leaves the operation as
    // it was accepted. `detail` is used for failed and uncertain alone; a confirmed operation
    // ignores it.
    switch (status) {
      case UserOperationStatus::failed: j.markFailed(op.id, detail); break;
      case UserOperationStatus::uncertain: j.markUncertain(op.id, detail); break;
      case UserOperationStatus::confirmed: j.markConfirmed(op.id); break;
      default: break;
    }
    // `op` is the snapshot from before the status moved, so the entry is read again to return its
    // present status and detail. This needs the entry to be in the journal still, which holds for
    // a confirmed operation too.
    return *j.state().find(op.id);
  }

  ScriptedUploadSheets sheets;
  // The link handle of each sheet opened, in the same order as sheets.opened.
  std::vector<std::shared_ptr<DaemonUploadFileServiceHandle>> handles;
  std::vector<RecordedPaste> pastes;
  // Pane key first, then the text of the draft, in the order the saves came.
  std::vector<std::pair<QString, QString>> drafts;
  // Calls of the upload connector. Opening a sheet is not meant to raise it; asking the handle for
  // its client is.
  int uploadConnects = 0;
};

TEST_F(TerminalChromeSheetsRoad, RailShowsEveryEntryInOrderAndAProtectedEntryCannotBeSwitchedOff) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalChromeSheets& chrome = *screen->state().chromeSheets_;
  // Starts from what the screen itself would show and then fills in the fields whose entries would
  // otherwise be absent, so that one rail carries all of them. The inputs are a value: changing
  // them leaves the screen's own state alone, which is also why a rebuild by the screen drops
  // these chips.
  TerminalRailInputs in = chrome.captureRailInputs();
  in.desktopControlChip = true;
  in.cursorPaneId = QStringLiteral("%0");
  in.prompts = {RecentAgentPrompt{.text = QStringLiteral("fix the build")}};
  in.zoomScale = 1.5;
  // A queued and a running download both count as transfers, so the chip has to read "2
  // transfers". The zoom of 1.5 above is shown as a percentage in the same way: 1.5 becomes
  // "150%".
  in.downloadTasks = {DownloadTaskState::queued, DownloadTaskState::downloading};
  in.showConnectionActivity = true;
  in.capabilities.stream = {CapabilityState::pending, QStringLiteral("Stream pending")};
  in.pluginContext = PluginRailContext{QStringLiteral("/home/u/proj"), QStringLiteral("test-daemon"), QStringLiteral("%0")};
  const QStringList pinned{"wendrake.terminal/work_item_lock", "wendrake.files/button", "wendrake.narration/speak_pane",
                           "wendrake.terminal/text_selection"};
  const QStringList scrolling{"wendrake.assets/ledger",         "wendrake.plugins/terminal_chips",
                              "wendrake.plugins/terminal_actions", "wendrake.terminal/connectivity",
                              "wendrake.terminal/zoom",         "wendrake.terminal/recent_prompts",
                              "wendrake.files/transfers"};
  {
    // The ids are compared before anything is drawn, so a wrong order fails here and is not
    // mistaken for a layout problem further down. The lists are compared whole: an extra, missing
    // or moved entry fails.
    RailRegistry registry = chrome._railRegistry(in);
    EXPECT_EQ(registry.visibleIds(RailPlacement::pinned), pinned);
    EXPECT_EQ(registry.visibleIds(RailPlacement::scrolling), scrolling);
  }
  chrome.renderRail(in);
  harness->settle();
  QWidget* rail = harness->find(QStringLiteral("terminal-context-rail"));
  ASSERT_NE(rail, nullptr);
  auto* zoom = harness->find<TerminalChromeChip>(QStringLiteral("rail-zoom"));
  ASSERT_NE(zoom, nullptr);
  // Only the end of the label is fixed, which leaves what stands before the figure free.
  EXPECT_TRUE(zoom->spec().label.endsWith(QStringLiteral("150%")));
  auto* transfers = harness->find<TerminalChromeChip>(QStringLiteral("rail-transfers"));
  ASSERT_NE(transfers, nullptr);
  EXPECT_TRUE(transfers->spec().label.endsWith(QStringLiteral("2 transfers")));
  harness->renderToPng(QStringLiteral("terminal_context_rail"));

  // Narrowed, the chips wrap onto more lines inside the rail, and the row under the
  // header eases to the new height.
  const int wideHeight = rail->height();
  harness->resize(360, 700);
  harness->settle();
  advance(Millis(400), Millis(20));
  // Once the layout rests the screen finds the links again and builds its rail from
  // its own state, which has none of this test's chips: they are put back, and the
  // rail is the one shown now.
  chrome.renderRail(in);
  harness->settle();
  advance(Millis(400), Millis(20));
  // The pointer is fetched again because the rail was built anew; the one taken before the resize
  // may belong to a widget that is gone.
  rail = harness->find(QStringLiteral("terminal-context-rail"));
  ASSERT_NE(rail, nullptr);
  EXPECT_GT(rail->height(), wideHeight) << "the chips took more lines";
  QWidget* row = harness->find(QStringLiteral("terminal-context-row"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->height(), rail->height()) << "the row shows the whole rail once its easing ended";
  for (auto* chip : rail->findChildren<TerminalChromeChip*>()) {
    if (!chip->isVisible()) continue;
    // A chip may sit inside a nested container, so its corner is mapped to the rail's coordinates
    // before the comparison. A chip of 100 by 24 at x 270 would end at 370 and stick out of a rail
    // 360 wide.
    const QRect at(chip->mapTo(rail, QPoint(0, 0)), chip->size());
    EXPECT_TRUE(rail->rect().contains(at)) << chip->objectName().toStdString() << " sticks out of the rail";
  }
  harness->renderToPng(QStringLiteral("terminal_context_rail_narrow"));
  harness->resize(1024, 768);
  harness->settle();

  ExtensionTogglesNotifier& toggles = container->read(extensionTogglesProvider);
  // The lock entry and the zoom entry are both switched off, but only zoom may vanish: the lock is
  // protected, so the pinned list must stay the same. Nothing runs the event loop between these
  // calls and the next registry, so the test relies on the toggles having taken effect when spawn
  // returns.
  spawn(toggles.setEnabled(ContributionId{"wendrake.terminal", "work_item_lock"}, false), "test toggle");
  spawn(toggles.setEnabled(ContributionId{"wendrake.terminal", "zoom"}, false), "test toggle");
  RailRegistry registry = chrome._railRegistry(in);
  EXPECT_EQ(registry.visibleIds(RailPlacement::pinned), pinned);
  QStringList withoutZoom = scrolling;
  withoutZoom.removeAll(QStringLiteral("wendrake.terminal/zoom"));
  EXPECT_EQ(registry.visibleIds(RailPlacement::scrolling), withoutZoom);
}

TEST_F(TerminalChromeSheetsRoad, BackIsRefusedUntilTheUploadSurfaceHasSettled) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalChromeSheets& chrome = *screen->state().chromeSheets_;
  chrome._showUploadSheet(UploadSheetRequest{.autoPick = true});
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  EXPECT_TRUE(sheets.last().autoPick);
  // The open sheet holds the count at 1, and back is refused for as long as it is above zero.
  // Closing the sheet brings it back to 0, but that alone does not let the page go.
  EXPECT_EQ(chrome._uploadSurfaceDepth, 1);
  EXPECT_FALSE(tryBack());

  OverlayHost::close(sheets.widget);
  harness->settle();
  EXPECT_EQ(chrome._uploadSurfaceDepth, 0);
  // After the last leave the guard lasts for a settling time. At 700 ms it still refuses, and 200
  // ms later, at 900 ms, it has ended. A changed settling time must stay between these two marks
  // or this test fails.
  step(700);
  EXPECT_TRUE(chrome._uploadSurfaceGuardActive());
  EXPECT_FALSE(tryBack());
  EXPECT_EQ(navigator->currentPage(), screen);
  step(200);
  EXPECT_FALSE(chrome._uploadSurfaceGuardActive());
  EXPECT_TRUE(tryBack());
}

TEST_F(TerminalChromeSheetsRoad, NestedSurfacesNeedTwoLeavesAndALeaveAtZeroStaysAtZero) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalChromeSheets& chrome = *screen->state().chromeSheets_;
  chrome._enterUploadSurface();
  chrome._enterUploadSurface();
  chrome._leaveUploadSurface();
  // Two enters and one leave put the depth at 1. The 900 ms are longer than the settling time, so
  // a guard that still holds here is held by the open surface and not by the timer.
  step(900);
  EXPECT_TRUE(chrome._uploadSurfaceGuardActive());
  chrome._leaveUploadSurface();
  // One leave more than there were enters: the depth goes 2, 1, 0 and stays at 0. If it fell to
  // -1, the next enter would bring it to 0 and an open sheet would no longer hold the page.
  chrome._leaveUploadSurface();
  EXPECT_EQ(chrome._uploadSurfaceDepth, 0);
}

TEST_F(TerminalChromeSheetsRoad, ADetachedUploadThatSettlesAfterTheScreenClosedLandsInTheJournalAndClosesOnce) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  // Turns null when the screen is deleted, which proves further down that the callbacks really run
  // without it.
  QPointer<TerminalScreen> alive = screen;
  screen->state().chromeSheets_->_showUploadSheet(UploadSheetRequest{.destinationOverride = QStringLiteral("/srv/in")});
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  // A copy, because the callbacks in it are called after the sheet and the screen have been
  // destroyed. They must therefore reach the journal and the link by themselves, not through the
  // screen.
  UploadSheetArgs args = sheets.last();
  EXPECT_EQ(args.destination, std::optional<QString>("/srv/in"));
  std::shared_ptr<DaemonUploadFileServiceHandle> handle = args.fileService;
  // The link is made when the client is asked for, so the connector has run once after this and
  // there is a real link for the later close to count.
  auto client = testing::start(handle->client());
  ASSERT_TRUE(testing::waitFor([&] { return client->has_value(); }));
  EXPECT_EQ(uploadConnects, 1);

  const QString id = args.createOperation(QStringLiteral("/srv/in"),
                                          {UploadSheetSeedFile{QStringLiteral("a.png"), 10, QStringLiteral("/tmp/a.png")},
                                           UploadSheetSeedFile{QStringLiteral("b.png"), 5, QStringLiteral("/tmp/b.png")}});
  ASSERT_FALSE(id.isEmpty());
  args.sending(id);
  // Has to come before the sheet closes. It marks the run as going on alone, so closing the sheet
  // leaves the link open and the close count at 0. A sheet closed without it gives up its link.
  args.detached();
  OverlayHost::close(sheets.widget);
  harness->settle();
  EXPECT_TRUE(consoleHas(QStringLiteral("Upload running in background")));
  EXPECT_EQ(handle->closeCount(), 0);  // a detached upload keeps its link

  // Waits out the guard that follows a closed upload sheet; sooner than this the back would be
  // refused and the screen would stay.
  step(900);
  ASSERT_TRUE(tryBack());
  // Qt deletes a widget given to deleteLater() only when a loop handles its DeferredDelete event.
  // Sending those events by hand makes the deletion happen now, before the check that the screen
  // is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  harness->settle();
  ASSERT_TRUE(alive.isNull());

  args.progress(id, UploadSheetProgress{15, 15, 2, 2, std::nullopt});
  args.uploadedFiles(id, {UploadSheetCompletedFile{QStringLiteral("a.png"), 10, QStringLiteral("/tmp/a.png"),
                                                   QStringLiteral("/srv/in/a.png")}});
  args.confirmed(id);
  args.dependentInputs(id, {QStringLiteral("/srv/in/a.png")});
  args.settled();
  // Repeated on purpose: settling is allowed more than once, but the link must be closed a single
  // time, so the close count below stays at 1.
  args.settled();
  const UserOperation* op = journal().state().find(id);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->status, UserOperationStatus::confirmed);
  // The sum of the two chosen files, 10 and 5 bytes. The second argument is the fallback for a
  // missing key, so a payload without the total gives 0 and fails.
  EXPECT_EQ(op->payload.value("totalBytes", 0), 15);
  EXPECT_EQ(op->payload["uploadedFiles"][0]["remotePath"], "/srv/in/a.png");
  EXPECT_EQ(handle->closeCount(), 1);
  // While a detached run goes on, the owner holds it in place of the closed sheet. A count of 0
  // shows that settling let it go, so nothing is kept for the life of the application.
  EXPECT_EQ(container->read(uploadOwnerProvider)->heldCount(), 0);
}

// A batch that goes on after its sheet closed keeps its progress, its broken link
// and its stop in sight over the pane; the stop's Retry opens the sheet again.
TEST_F(TerminalChromeSheetsRoad, ADetachedUploadShowsItsProgressRetryAndStopOverThePane) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalChromeSheets& chrome = *screen->state().chromeSheets_;
  chrome._showUploadSheet({});
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  UploadSheetArgs args = sheets.last();
  // A 64-bit unit, so that byte counts such as 20 * mib are worked out in the type the progress
  // fields are compared in.
  const qint64 mib = 1024 * 1024;
  const QString id = args.createOperation(QStringLiteral("/srv/in"),
                                          {UploadSheetSeedFile{QStringLiteral("big.bin"), 20 * mib, QStringLiteral("/tmp/big.bin")}});
  args.sending(id);
  args.detached();
  OverlayHost::close(sheets.widget);
  harness->settle();
  DownloadToast* card = chrome.uploadCard();
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->inputs().filename, QStringLiteral("big.bin"));
  args.progress(id, UploadSheetProgress{9 * mib, 20 * mib, 0, 1, QStringLiteral("big.bin")});
  harness->settle();
  // 9 of 20 MB is 9 / 20 = 0.45, shown as 45%, with both amounts to one decimal. The middle dots
  // are written as escapes so the comparison does not depend on the encoding of the source.
  EXPECT_EQ(card->labelText()->text(), QStringLiteral("Uploading \u00B7 45% \u00B7 9.0 MB / 20.0 MB"));
  EXPECT_TRUE(card->showsRing());
  // The same byte counts, now with a message as the last field. The message takes the place of the
  // percentage line, so the label changes although no byte was sent.
  args.progress(id, UploadSheetProgress{9 * mib, 20 * mib, 0, 1, QStringLiteral("big.bin"),
                                        QStringLiteral("Connection lost at 9.0 MB; retrying")});
  harness->settle();
  EXPECT_EQ(card->labelText()->text(), QStringLiteral("Connection lost at 9.0 MB; retrying"));
  harness->renderToPng(QStringLiteral("terminal-upload-card-retrying"));
  args.blocked(id, QStringLiteral("Upload blocked at big.bin: No space left on device (os error 28)"));
  harness->settle();
  EXPECT_EQ(card->labelText()->text(), QStringLiteral("Upload blocked at big.bin: No space left on device (os error 28)"));
  ASSERT_TRUE(card->openButton()->isVisible());
  EXPECT_EQ(card->openButton()->text(), QStringLiteral("Retry"));
  // Retry works from the operation in the journal. The first sheet was asked for without a
  // destination, so the "/srv/in" the second one gets can only come from the operation created
  // above, whose id it carries as well.
  QTest::mouseClick(card->openButton(), Qt::LeftButton);
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 2u);
  EXPECT_EQ(sheets.last().operationId, id);
  EXPECT_EQ(sheets.last().destination, QStringLiteral("/srv/in"));
  EXPECT_FALSE(card->isVisible()) << "the sheet it opened shows the run now";
  // `args` is still the copy from the first sheet. Settling it ends the run that detached() had
  // kept going.
  args.settled();
}

TEST_F(TerminalChromeSheetsRoad, ASheetClosedBeforeDetachingClosesItsLinkOnceAndFailuresBlockTheirDependents) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  screen->state().chromeSheets_->_showUploadSheet({});
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  UploadSheetArgs args = sheets.last();
  auto client = testing::start(args.fileService->client());
  ASSERT_TRUE(testing::waitFor([&] { return client->has_value(); }));
  const QString id = args.createOperation(std::nullopt, {UploadSheetSeedFile{QStringLiteral("a"), 1, QStringLiteral("/tmp/a")}});
  args.failed(id, QStringLiteral("Upload interrupted: 0/1 files uploaded"));
  OverlayHost::close(sheets.widget);
  harness->settle();
  // The sheet was closed without detaching, and the settling comes on top of that. Both lead to
  // the same link, and the count must still be 1.
  args.settled();
  EXPECT_EQ(args.fileService->closeCount(), 1);
  const UserOperation* op = journal().state().find(id);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->status, UserOperationStatus::failed);
  EXPECT_EQ(op->statusDetail, std::optional<QString>("Upload interrupted: 0/1 files uploaded"));
}

TEST_F(TerminalChromeSheetsRoad, PastedRemotePathsAreQuotedAndOneWithAControlCharacterIsDropped) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  screen->state().chromeSheets_->_showUploadSheet({});
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  UploadSheetArgs args = sheets.last();
  // Three paths, three outcomes. The one with a space is put in single quotes, the plain one stays
  // as it is, and the one with a newline is left out whole, because a newline pasted into a shell
  // would end the command line there. The paths that remain are still pasted.
  auto first = testing::start(
      args.pastePaths({QStringLiteral("/srv/a b.png"), QStringLiteral("/srv/ok.txt"), QStringLiteral("/srv/x\ny; rm -rf ~")}));
  ASSERT_TRUE(testing::waitFor([&] { return first->has_value(); }));
  EXPECT_TRUE(first->value());
  ASSERT_EQ(pastes.size(), 1u);
  // Each path is followed by a space, the last one too, so the user can go on typing after it.
  EXPECT_EQ(pastes[0].text, QStringLiteral("'/srv/a b.png' /srv/ok.txt "));
  EXPECT_EQ(pastes[0].paneKey, args.paneKey);
  // The sole path holds an escape character, so nothing is left to paste. The result is then false
  // and the seam is not called at all, rather than being called with an empty string.
  auto refused = testing::start(args.pastePaths({QStringLiteral("/srv/\x1b[2J")}));
  ASSERT_TRUE(testing::waitFor([&] { return refused->has_value(); }));
  EXPECT_FALSE(refused->value());
  EXPECT_EQ(pastes.size(), 1u);
}

TEST_F(TerminalChromeSheetsRoad, AComposerUploadWithoutFilesPutsTheTextBackAsTheDraft) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& state = screen->state();
  const QString paneKey = state._currentPaneKey();
  // Makes two linked operations: the upload as parent and the text as a child that waits for it.
  // The sheet opened for the parent's id is therefore told that the text already waits.
  const UserOperation composite = journal().acceptUploadThenTerminalInput(
      QStringLiteral("c1"), QStringLiteral("intent-1"), state._attachedPaneId(), paneKey,
      UserOperationSource::modalInput, QStringLiteral("look at this"));
  state.chromeSheets_->_handleUpload(composite.id);
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  UploadSheetArgs args = sheets.last();
  EXPECT_TRUE(args.autoPick);
  EXPECT_TRUE(args.textAlreadyWaits);
  ASSERT_TRUE(static_cast<bool>(args.restoreDraft));
  // Must be called while the operation is still open. It saves the waiting text as the pane's
  // draft, cancels the operation and puts its reason in front of "; draft restored" in the
  // message.
  args.restoreDraft(QStringLiteral("No files selected"));
  OverlayHost::close(sheets.widget);
  harness->settle();
  ASSERT_TRUE(testing::waitFor([&] { return consoleHas(QStringLiteral("No files selected; draft restored")); }));
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0], std::make_pair(paneKey, QStringLiteral("look at this")));
  EXPECT_EQ(journal().state().find(composite.id)->status, UserOperationStatus::cancelled);
  // The child has to be cancelled with its parent. Otherwise the text would be both in the draft
  // and still waiting to be sent, and could reach the pane twice.
  const std::optional<UserOperation> child = journal().uploadThenTextChildForParent(composite.id);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->status, UserOperationStatus::cancelled);
}

TEST_F(TerminalChromeSheetsRoad, FilesNamedFromOutsideWaitForTheUserToConfirmThem) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  QTemporaryDir files;
  const QString a = files.filePath(QStringLiteral("report.pdf"));
  const QString b = files.filePath(QStringLiteral("notes.txt"));
  for (const QString& path : {a, b}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four bytes, which is the size the sheet must report for notes.txt further down. The file is
    // closed at the end of each round, so its content is on disk before the intent names it.
    f.write("data");
  }
  PaneUploadIntentNotifier& intents = container->read(paneUploadIntentProvider);
  // One of the two files does not exist. It is dropped before the question is asked, so the dialog
  // lists report.pdf alone.
  intents.request(PaneUploadIntent{{a, files.filePath(QStringLiteral("missing.bin"))}, QStringLiteral("/srv/in")});
  harness->settle();
  // The intent is taken out of the provider as soon as it is handled, so a rebuild of the screen
  // does not ask about the same files again.
  EXPECT_FALSE(container->state(paneUploadIntentProvider).has_value());
  ASSERT_NE(harness->find(QStringLiteral("upload-intent-dialog")), nullptr);
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("upload-intent-files"))->text(), QStringLiteral("• report.pdf"));
  EXPECT_TRUE(harness->find<QLabel>(QStringLiteral("upload-intent-destination"))->text().contains("/srv/in"));
  EXPECT_TRUE(sheets.opened.empty());
  ASSERT_TRUE(harness->click(QStringLiteral("upload-intent-cancel")));
  harness->settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sheets.opened.empty());
  EXPECT_EQ(harness->find(QStringLiteral("upload-intent-dialog")), nullptr);

  // Without a folder named, the pane's current folder is looked up before asking;
  // the folder shown is the one the sheet is given, whatever folder it used last.
  daemon.scriptReply("TmuxCommand", Json{{"type", "CommandResult"}, {"ok", true}, {"output", "/home/u/docs\n"}});
  intents.request(PaneUploadIntent{{a, b}, std::nullopt});
  // Waits here instead of only settling, because the folder comes from a reply of the daemon and
  // the dialog appears after it.
  ASSERT_TRUE(testing::waitFor([&] { return harness->find(QStringLiteral("upload-intent-dialog")) != nullptr; }));
  const QString shown = harness->find<QLabel>(QStringLiteral("upload-intent-destination"))->text();
  ASSERT_TRUE(shown.startsWith(QStringLiteral("Destination: /"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("/srv/in"))) << "not the folder asked for before";
  ASSERT_TRUE(harness->click(QStringLiteral("upload-intent-confirm")));
  harness->settle();
  ASSERT_EQ(sheets.opened.size(), 1u);
  ASSERT_EQ(sheets.last().initialFiles.size(), 2);
  EXPECT_EQ(sheets.last().initialFiles[1].name, QStringLiteral("notes.txt"));
  EXPECT_EQ(sheets.last().initialFiles[1].size, 4);
  // What the user agreed to must be what the sheet uses. A sheet without a destination would give
  // "Destination: " with nothing after it, which cannot match, since the text shown was found to
  // go on with a slash.
  EXPECT_EQ(QStringLiteral("Destination: ") + sheets.last().destination.value_or(QString()), shown);
}

TEST_F(TerminalChromeSheetsRoad, ControlSheetShowsTheRouteTheDaemonsAndOptionsAndResetZoomCloses) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& state = screen->state();
  // Set away from 1.0 so that the reset at the end has something to change.
  state._zoomScale = 1.5;
  // The argument is the latency in milliseconds. It must turn up in the graph's data as 42 and in
  // the fact chip as "42ms".
  state.chromeSheets_->_showControlSheet(42);
  harness->settle();
  ASSERT_NE(harness->find(QStringLiteral("terminal-control-sheet")), nullptr);
  // The current path: the direct route to the test daemon, ready, over WebSocket.
  auto* routePill = harness->find<QLabel>(QStringLiteral("control-route-pill"));
  ASSERT_NE(routePill, nullptr);
  EXPECT_EQ(routePill->text(), QStringLiteral("Direct daemon"));
  EXPECT_TRUE(routePill->property("filled").toBool()) << "filled exactly when the whole path is ready";
  auto* graph = harness->find<ConnectionGraphView>(QStringLiteral("control-route-graph"));
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->data().route, ConnectionGraphRoute::direct);
  EXPECT_EQ(graph->data().linkStatus, ConnectionGraphStatus::ready);
  EXPECT_EQ(graph->data().machineStatus, ConnectionGraphStatus::ready);
  EXPECT_EQ(graph->data().latencyMs, 42);
  EXPECT_EQ(graph->height(), kCurrentPathGraphHeight);
  auto* transport = harness->find<TerminalChromeChip>(QStringLiteral("fact-transport"));
  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(transport->spec().label.startsWith(QStringLiteral("Direct "))) << transport->spec().label.toStdString();
  EXPECT_EQ(harness->find<TerminalChromeChip>(QStringLiteral("fact-latency"))->spec().label, QStringLiteral("42ms"));

  // The details wait behind the collapsed section.
  QWidget* body = harness->find(QStringLiteral("control-route-diagnostics-body"));
  ASSERT_NE(body, nullptr);
  // Hidden, but already built: findChild also finds invisible widgets, so the rows inside can be
  // read below before the section is opened.
  EXPECT_FALSE(body->isVisible());
  QWidget* hubRow = harness->find(QStringLiteral("control-hub-label"));
  ASSERT_NE(hubRow, nullptr);
  EXPECT_EQ(hubRow->findChild<QLabel*>(QStringLiteral("value"))->text(),
            controlSheetHubLabel(hubUrl).value_or(QString()) + QStringLiteral(" connected"));
  const QList<QWidget*> daemons =
      harness->find(QStringLiteral("control-daemon-list"))->findChildren<QWidget*>(QStringLiteral("control-daemon-row"));
  ASSERT_EQ(daemons.size(), 1);
  QStringList pills;
  for (QLabel* pill : daemons[0]->findChildren<QLabel*>(QStringLiteral("route-pill"))) pills << pill->text();
  EXPECT_TRUE(pills.contains(QStringLiteral("active"))) << pills.join(u',').toStdString();
  QStringList availability;
  for (QLabel* pill : harness->find(QStringLiteral("control-daemon-routes"))->findChildren<QLabel*>(QStringLiteral("availability")))
    availability << pill->text();
  EXPECT_TRUE(availability.contains(QStringLiteral("direct live"))) << availability.join(u',').toStdString();
  ASSERT_TRUE(harness->click(QStringLiteral("control-route-diagnostics")));
  harness->settle();
  EXPECT_TRUE(body->isVisible());
  auto* release = harness->find<QPushButton>(QStringLiteral("option-release-layout"));
  ASSERT_NE(release, nullptr);
  // Compared with the state and not with a fixed value, because the button follows whether a
  // viewport lease is held at that moment.
  EXPECT_EQ(release->isEnabled(), state._viewportLeasePaneId.has_value());
  EXPECT_TRUE(harness->find(QStringLiteral("split-view-4"))->property("checkedChoice").toBool());
  harness->renderToPng(QStringLiteral("terminal_control_sheet"));

  ASSERT_TRUE(harness->click(QStringLiteral("option-reset-zoom")));
  harness->settle();
  EXPECT_EQ(state._zoomScale, 1.0);
  QWidget* sheet = harness->find(QStringLiteral("terminal-control-sheet"));
  // A closed sheet may still exist until its deferred deletion is handled, so being hidden counts
  // as closed as well.
  EXPECT_TRUE(sheet == nullptr || !sheet->isVisible());
  // The reset button closes the sheet once; a second closing notice for the same sheet would make
  // this 2.
  EXPECT_EQ(state.chromeSheets_->controlSheetClosings, 1);
}

// The route graph of a machine that no longer answered raced its lanes for as long as
// the sheet stayed open. It moves for its bound, then stands still, and the card says
// no route answers, with a Retry that tries the connection again at once.
TEST_F(TerminalChromeSheetsRoad, TheRouteGraphOfALostMachineStandsStillAndOffersRetry) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  // The link has to be ready first. Otherwise the next wait would end at once on a link that had
  // never come up, and nothing would have been lost.
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }));
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition != LinkCondition::ready; }));
  screen->state().chromeSheets_->_showControlSheet(0);
  harness->settle();
  auto* graph = harness->find<ConnectionGraphView>(QStringLiteral("control-route-graph"));
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(graph->data().linkStatus, ConnectionGraphStatus::ready);
  QWidget* stalled = harness->find(QStringLiteral("control-route-stalled"));
  ASSERT_NE(stalled, nullptr);
  EXPECT_TRUE(graph->moving());
  EXPECT_FALSE(stalled->isVisible()) << "nothing to say while the graph still moves";

  // Passes the limit by 100 ms, so the graph is beyond it and not exactly on it. Until then the
  // stalled line must stay hidden, as checked above.
  advance(kConnectionGraphMotionLimit + Millis(100), Millis(100));
  harness->settle();
  EXPECT_TRUE(graph->stalled());
  EXPECT_FALSE(graph->moving());
  ASSERT_TRUE(stalled->isVisible());
  auto* line = stalled->findChildren<QLabel*>().isEmpty() ? nullptr : stalled->findChildren<QLabel*>().back();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().startsWith(QStringLiteral("No route to "))) << line->text().toStdString();
  harness->renderToPng(QStringLiteral("control-sheet-route-not-answering"));

  // The daemon is brought back before the click, so the attempt that Retry starts can find it.
  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(harness->click(QStringLiteral("control-route-retry")));
  // The 100 rounds are the 5 s of the message, at 50 ms a round. A link that came back only after
  // a longer waiting time of its own would miss this bound, so it shows that the button acts at
  // once.
  EXPECT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }, 100))
      << "the retry did not bring the link back within 5 s";
}

TEST_F(TerminalChromeSheetsRoad, ActiveTerminalHandleAndLinkControlOpenTheControlSheetOnlyWhileTheScreenLives) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  auto handle = [&] { return container->state(activeTerminalProvider); };
  ASSERT_TRUE(advanceUntil([&] { return handle() != nullptr; }));
  // A shared pointer of the test's own. It outlives the screen's registration, which lets the last
  // steps call the actions of a screen that is gone.
  const std::shared_ptr<const ActiveTerminalHandle> registered = handle();
  auto shownLatency = [&]() -> QString {
    QWidget* row = harness->find(QStringLiteral("control-latency"));
    // An empty text when the row is missing, so the comparison fails with a readable message
    // instead of a null access.
    return row ? row->findChild<QLabel*>(QStringLiteral("value"))->text() : QString();
  };
  auto closeSheet = [&] {
    if (QWidget* sheet = harness->find(QStringLiteral("terminal-control-sheet"))) OverlayHost::close(sheet);
    harness->settle();
    // Without this the closed sheet could still be found by its name, and the next check for an
    // open sheet would succeed on the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  // The handle's action shows the latency of the frame waiting to be painted.
  screen->state()._pending.latency = 37;
  registered->openControlSheet();
  harness->settle();
  ASSERT_NE(harness->find(QStringLiteral("terminal-control-sheet")), nullptr);
  EXPECT_EQ(shownLatency(), QStringLiteral("37ms"));
  closeSheet();

  // The header's link control runs the active terminal's first action.
  BreadcrumbHeader* header = screen->state().headerChrome_->inlineHeader();
  ASSERT_NE(header, nullptr);
  LinkControl* link = header->linkControl();
  QTest::mouseClick(link, Qt::LeftButton);
  harness->settle();
  EXPECT_NE(harness->find(QStringLiteral("terminal-control-sheet")), nullptr);
  closeSheet();

  // A deactivated screen and a gone one only record an inert tap.
  screen->state().deactivate();
  registered->openControlSheet();
  harness->settle();
  EXPECT_EQ(harness->find(QStringLiteral("terminal-control-sheet")), nullptr);
  // The screen is made active again before going back, so the next part tests a screen that was
  // closed, not one that was merely inactive.
  screen->state().reactivate();
  ASSERT_TRUE(tryBack());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  harness->settle();
  registered->openControlSheet();
  registered->openOperationQueue();
  harness->settle();
  EXPECT_EQ(harness->find(QStringLiteral("terminal-control-sheet")), nullptr);
}


TEST_F(TerminalChromeSheetsRoad, LinkControlSaysLiveAndCountsThePanesPendingOperationsUpToNinetyNinePlus) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  ASSERT_TRUE(advanceUntil([&] {
    return container->state(activeTerminalProvider) != nullptr &&
           container->read(linkStateProvider).state().condition == LinkCondition::ready;
  }));
  LinkControl* link = s.headerChrome_->inlineHeader()->linkControl();
  harness->settle();
  EXPECT_TRUE(link->accessibleName().startsWith(QStringLiteral("Terminal controls. Live"))) << link->accessibleName().toStdString();
  EXPECT_EQ(link->toolTip(), QStringLiteral("Connection, layout and settings · Live"));
  EXPECT_EQ(link->inputs().pendingOperations, 0);
  EXPECT_FALSE(link->inputs().viaCloudUnexpectedly) << "the direct route is not via the cloud";
  harness->renderToPng(QStringLiteral("link-control-live"));

  const QString paneId = pane.paneId();
  // More than 99, to go past the point where the pill would need a third digit. The inputs and the
  // spoken name keep the full 120. Each call moves the clock by 5 ms, so the loop also passes 600
  // ms of fake time.
  for (int i = 0; i < 120; ++i)
    (void)journalledText(QStringLiteral("c1"), paneId, s._currentPaneKey(), QStringLiteral("echo %1").arg(i),
                         UserOperationStatus::queued);
  // Another machine's operation is not this pane's.
  (void)journalledText(QStringLiteral("c2"), QStringLiteral("%4"), std::nullopt, QStringLiteral("uptime"),
                       UserOperationStatus::queued);
  harness->settle();
  EXPECT_EQ(link->inputs().pendingOperations, 120);
  EXPECT_FALSE(link->pillRect().isEmpty());
  EXPECT_TRUE(link->accessibleName().contains(QStringLiteral("120 operations queued")));
  harness->renderToPng(QStringLiteral("link-control-queued"));
}

// ---------------------------------------------------------------- operation queue sheet

// The operation ids a queue sheet lists, in order; empty when it is not open.
QStringList queueSheetIds(const testing::WidgetHarness& harness, const QString& name) {
  // A closed or hidden sheet and an open one without rows both give an empty list. A test that
  // must tell them apart also looks for the "queue-empty" widget. The order is that of the rows,
  // which is why whole lists can be compared.
  QStringList ids;
  auto* sheet = harness.find<OperationQueueSheet>(name);
  if (!sheet || !sheet->isVisible()) return ids;
  for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("queue-row")))
    ids << row->property("operationId").toString();
  return ids;
}

// Null when the sheet is missing or does not list the operation. Look the row up again after a
// change in the journal instead of keeping the pointer, because the sheet follows the journal.
QWidget* queueRow(const testing::WidgetHarness& harness, const QString& name, const QString& operationId) {
  auto* sheet = harness.find<OperationQueueSheet>(name);
  if (!sheet) return nullptr;
  for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("queue-row")))
    if (row->property("operationId").toString() == operationId) return row;
  return nullptr;
}

TEST_F(TerminalChromeSheetsRoad, OperationQueueOpensFromEachEntryPointForThePaneOrTheWholeConnection) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  ASSERT_TRUE(advanceUntil([&] { return container->state(activeTerminalProvider) != nullptr; }));
  const std::shared_ptr<const ActiveTerminalHandle> registered = container->state(activeTerminalProvider);
  const QString paneId = pane.paneId();
  OperationJournalNotifier& j = journal();
  // Four operations tell the two scopes apart: a failed one of this pane, an uncertain one of pane
  // %9, one of another connection with the same pane id, and a confirmed one. The pane's sheet
  // must list the first alone and the connection's sheet the first two. The third shows that the
  // pane id is not enough without the connection.
  const UserOperation here = journalledText(QStringLiteral("c1"), paneId, s._currentPaneKey(), QStringLiteral("make test"));
  const UserOperation otherPane =
      journalledText(QStringLiteral("c1"), QStringLiteral("%9"), std::nullopt, QStringLiteral("top"),
                     UserOperationStatus::uncertain, QStringLiteral("Delivery may have reached the work item"));
  (void)journalledText(QStringLiteral("c2"), paneId, std::nullopt, QStringLiteral("uptime"));
  (void)journalledText(QStringLiteral("c1"), paneId, s._currentPaneKey(), QStringLiteral("ls"),
                       UserOperationStatus::confirmed);
  const QString paneSheet = QStringLiteral("operation-queue-sheet");
  const QString connectionSheet = QStringLiteral("operation-queue-sheet-connection");
  auto closeQueue = [&](const QString& name) {
    if (QWidget* sheet = harness->find(name)) OverlayHost::close(sheet);
    harness->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    harness->settle();
  };

  // The active terminal's "open queue": the attached pane's open operations.
  registered->openOperationQueue();
  harness->settle();
  EXPECT_EQ(queueSheetIds(*harness, paneSheet), QStringList{here.id});
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("queue-title"))->text(), QStringLiteral("Work item operations"));
  closeQueue(paneSheet);
  EXPECT_TRUE(queueSheetIds(*harness, paneSheet).isEmpty());

  // The link control's second action (a right click) goes through the same handle.
  LinkControl* link = s.headerChrome_->inlineHeader()->linkControl();
  QTest::mouseClick(link, Qt::RightButton);
  harness->settle();
  EXPECT_EQ(queueSheetIds(*harness, paneSheet), QStringList{here.id});
  closeQueue(paneSheet);

  // The pending-elsewhere dock's overflow: every open operation of the connection.
  s.chromeSheets_->_showOperationQueueSheet(true);
  harness->settle();
  // Each journalled text is made 5 ms after the one before, so the other pane's operation is the
  // newer of the two and comes first.
  EXPECT_EQ(queueSheetIds(*harness, connectionSheet), (QStringList{otherPane.id, here.id})) << "newest update first";
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("queue-title"))->text(), QStringLiteral("Connection Operations"));
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("queue-count"))->text(), QStringLiteral("2"));
  harness->renderToPng(QStringLiteral("screen-chrome-operation-queue"));

  // It follows the journal while open: Hide removes the operation, a confirmation too.
  QWidget* row = queueRow(*harness, connectionSheet, otherPane.id);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->findChild<QToolButton*>(QStringLiteral("queue-retry")), nullptr) << "uncertain: Retry and Hide";
  EXPECT_EQ(row->findChild<QToolButton*>(QStringLiteral("queue-cancel")), nullptr) << "uncertain: Retry and Hide";
  QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("queue-hide")), Qt::LeftButton);
  harness->settle();
  // Hide takes the entry out altogether, unlike a cancel, which leaves it in the journal with the
  // status cancelled.
  EXPECT_EQ(j.state().find(otherPane.id), nullptr) << "hidden operations leave the journal";
  EXPECT_EQ(queueSheetIds(*harness, connectionSheet), QStringList{here.id});
  j.markConfirmed(here.id);
  harness->settle();
  EXPECT_TRUE(queueSheetIds(*harness, connectionSheet).isEmpty());
  // The list is empty but the sheet is still open, and shows its empty state instead of closing by
  // itself.
  EXPECT_NE(harness->find(QStringLiteral("queue-empty")), nullptr);
  closeQueue(connectionSheet);

  // A gone screen opens nothing.
  ASSERT_TRUE(tryBack());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  harness->settle();
  registered->openOperationQueue();
  harness->settle();
  EXPECT_EQ(harness->find(paneSheet), nullptr);
}

TEST_F(TerminalChromeSheetsRoad, RetryFromTheQueueSendsAgainOrWritesWhyNotIntoTheOperation) {
  // Set before signing in, so the daemon acknowledges input from the start. The text sent again
  // below is expected to end as confirmed and not merely as sent.
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString paneId = pane.paneId();
  OperationJournalNotifier& j = journal();
  const UserOperation text = journalledText(QStringLiteral("c1"), paneId, s._currentPaneKey(), QStringLiteral("echo again"));
  const UserOperation otherPane =
      journalledText(QStringLiteral("c1"), QStringLiteral("%9"), std::nullopt, QStringLiteral("echo other"));
  // The key is left empty on purpose: with nothing to send, the retry must end in "Missing key
  // payload".
  const UserOperation noKey = j.acceptTerminalSpecialKey(QStringLiteral("c1"), QString(), paneId, std::nullopt);
  j.markFailed(noKey.id, QStringLiteral("Could not queue this input"));
  // An upload whose chosen file is gone, and one whose file is still there.
  const QString kept = folders.filePath(QStringLiteral("kept.png"));
  {
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
  }
  const Json goneFiles = Json::array({Json{{"name", "gone.png"}, {"path", folders.filePath("gone.png").toStdString()}}});
  const UserOperation goneUpload = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"gone.png"},
                                                      goneFiles, paneId, std::nullopt, std::nullopt, 3);
  j.markFailed(goneUpload.id, QStringLiteral("Upload failed"));
  const Json keptFiles = Json::array({Json{{"name", "kept.png"}, {"path", kept.toStdString()}, {"size", 3}}});
  const UserOperation keptUpload = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"kept.png"},
                                                      keptFiles, paneId, std::nullopt, std::nullopt, 3);
  j.markFailed(keptUpload.id, QStringLiteral("Upload failed"));

  const QString name = QStringLiteral("operation-queue-sheet-connection");
  s.chromeSheets_->_showOperationQueueSheet(true);
  harness->settle();
  ASSERT_EQ(queueSheetIds(*harness, name).size(), 5);
  // Finds the row anew for each operation, as earlier retries change the list. An ASSERT inside
  // leaves this lambda only, not the test, so the checks after a failed retry still run.
  auto retry = [&](const UserOperation& op) {
    QWidget* row = queueRow(*harness, name, op.id);
    ASSERT_NE(row, nullptr) << op.id.toStdString();
    auto* button = row->findChild<QToolButton*>(QStringLiteral("queue-retry"));
    ASSERT_NE(button, nullptr) << op.id.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    harness->settle();
  };
  auto detailOf = [&](const UserOperation& op) {
    const UserOperation* now = j.state().find(op.id);
    // The marker keeps an operation that left the journal apart from one that is there without a
    // detail, which gives an empty text.
    return now ? now->statusDetail.value_or(QString()) : QStringLiteral("<gone>");
  };

  // The text goes to its pane again and, sent, leaves the list.
  retry(text);
  // The pieces the pane received are joined first, since the text may arrive in more than one
  // input.
  ASSERT_TRUE(advanceUntil([&] { return pane.inputs().join(QString()).contains(QStringLiteral("echo again")); }));
  ASSERT_TRUE(advanceUntil([&] { return !queueSheetIds(*harness, name).contains(text.id); }));
  EXPECT_EQ(j.state().find(text.id)->status, UserOperationStatus::confirmed);
  EXPECT_EQ(j.state().find(text.id)->attemptCount, 1);

  // Refusals are written into the operation and shown in its row.
  retry(otherPane);
  // Blocked and not failed: the attached pane is another one, so the text is not sent at all, and
  // the check below makes sure that it did not land in the wrong pane. The key without a payload,
  // in contrast, ends as failed.
  EXPECT_EQ(j.state().find(otherPane.id)->status, UserOperationStatus::blocked);
  EXPECT_EQ(detailOf(otherPane), QStringLiteral("Select the original work item to retry safely"));
  EXPECT_FALSE(pane.inputs().join(QString()).contains(QStringLiteral("echo other")));
  retry(noKey);
  ASSERT_TRUE(advanceUntil([&] { return detailOf(noKey) == QStringLiteral("Missing key payload"); }));
  EXPECT_EQ(j.state().find(noKey.id)->status, UserOperationStatus::failed);
  retry(goneUpload);
  EXPECT_EQ(detailOf(goneUpload), QStringLiteral("Selected files are no longer available: gone.png"));
  QWidget* goneRow = queueRow(*harness, name, goneUpload.id);
  ASSERT_NE(goneRow, nullptr);
  EXPECT_NE(goneRow->findChild<QWidget*>(QStringLiteral("queue-detail")), nullptr);
  EXPECT_EQ(goneRow->findChild<QLabel*>(QStringLiteral("queue-status"))->text(), QStringLiteral("blocked"));

  // An upload whose files are still there reopens the upload sheet on them.
  const std::size_t opened = sheets.opened.size();
  retry(keptUpload);
  ASSERT_TRUE(advanceUntil([&] { return sheets.opened.size() == opened + 1; }));
  EXPECT_EQ(sheets.last().operationId, keptUpload.id);
  ASSERT_EQ(sheets.last().initialFiles.size(), 1);
  EXPECT_EQ(sheets.last().initialFiles.front().path, kept);
}

TEST_F(TerminalChromeSheetsRoad, CancellingAnUploadRemovesOnlyTheApplicationsOwnCopies) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  // A copy the application made in its temporary folder, and a file of the user's.
  const QString outbox = QDir(AppFolders::temporary()).filePath(QStringLiteral("wendrake_paste_test"));
  ASSERT_TRUE(QDir().mkpath(outbox));
  const QString copy = QDir(outbox).filePath(QStringLiteral("pasted.png"));
  QTemporaryDir userFolder;
  const QString original = QDir(userFolder.path()).filePath(QStringLiteral("holiday.png"));
  for (const QString& path : {copy, original}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
  }
  const Json files = Json::array({Json{{"name", "pasted.png"}, {"path", copy.toStdString()}},
                                  Json{{"name", "holiday.png"}, {"path", original.toStdString()}}});
  OperationJournalNotifier& j = journal();
  // Both files belong to one operation, so a single cancel has to treat them differently. The 6 is
  // their total size, two files of 3 bytes.
  const UserOperation upload = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"),
                                                  {"pasted.png", "holiday.png"}, files, pane.paneId(), std::nullopt,
                                                  std::nullopt, 6);
  j.markFailed(upload.id, QStringLiteral("Upload failed"));
  const QString name = QStringLiteral("operation-queue-sheet-connection");
  screen->state().chromeSheets_->_showOperationQueueSheet(true);
  harness->settle();
  QWidget* row = queueRow(*harness, name, upload.id);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("queue-cancel")), Qt::LeftButton);
  // The copy is removed some time after the click, so its disappearance is waited for. The checks
  // that follow depend on that work being done.
  ASSERT_TRUE(advanceUntil([&] { return !QFile::exists(copy); }));
  EXPECT_EQ(j.state().find(upload.id)->status, UserOperationStatus::cancelled);
  EXPECT_FALSE(QDir(outbox).exists()) << "the emptied copy folder goes too";
  // The cancel must go through the list file by file. Deleting all the paths of the operation
  // would destroy the user's own picture along with the copy.
  EXPECT_TRUE(QFile::exists(original)) << "a file outside the application's folders is the user's";
  EXPECT_TRUE(queueSheetIds(*harness, name).isEmpty());
}

}  // namespace
}  // namespace wendrake
