// Input routing end to end: keys typed into the terminal view of a live pane, clicks,
// pastes and text selection, through the session service to the test daemon.
#include "app/components/terminal_chrome_chip.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/providers/operation_journal_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "runtime/platform/app_folders.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/services/desktop_clipboard_service.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/session/session_service.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"

namespace wendrake {
namespace {

// Feeds keys, clicks, pastes and selection changes into a live pane, partly as real widget events
// on the terminal view and partly by calling the routing object directly. The effects are read
// back from what the pane and the daemon received, the operation journal, the recorded events and
// the diagnostic lines. Time is a fake clock, so a check that something did not happen first
// advances it to give the unwanted effect a chance to show. Tests that replace a routing seam do
// so after the screen is open.
const QString kInputRoutingEsc = QString(QChar(0x1B));

// Signing in is left to each test, because some must prepare the pane first: a sibling pane or
// resize leasing is set up before signInWithMachine().
class TerminalInputRoutingRoad : public testing::TerminalScreenRoad {
 protected:
  // Starts each test with the default acks, under which the keys sent below end up confirmed. A
  // test about missing acks takes them away again once its screen is open.
  void SetUp() override {
    TerminalScreenRoad::SetUp();
    daemon.setInputAcks(peers::DaemonInputAckScript{});
  }

  // Opens the live pane and records what the screen hands the session recorder.
  TerminalScreen* openRecorded() {
    // May be null when the screen did not open, so the seam is set only on a real screen and the
    // caller's ASSERT reports the failure. Events from before this point are not in recorded.
    TerminalScreen* screen = openLive();
    if (screen) {
      screen->state().inputRouting().seams().record = [this](std::shared_ptr<const RecordingEvent> e) {
        recorded.push_back(std::move(e));
      };
    }
    return screen;
  }

  const OperationJournalState& journal() { return container->read(operationJournalProvider).state(); }

  // Returns copies, so a test can keep an operation and go on comparing it after the journal has
  // changed.
  std::vector<UserOperation> journalOfKind(UserOperationKind kind) {
    std::vector<UserOperation> out;
    for (const UserOperation& op : journal().operations)
      if (op.kind == kind) out.push_back(op);
    return out;
  }

  // count is the total since the pane was created, not the number of new inputs, so a test that
  // has already sent something passes its earlier size plus one. It is satisfied by more than
  // count too; exact contents are checked separately.
  bool paneReceived(int count) {
    return advanceUntil([&] { return pane.inputs().size() >= count; });
  }

  std::vector<std::shared_ptr<const RecordingEvent>> recorded;
};

TEST_F(TerminalInputRoutingRoad, KeysTypedIntoTheViewReachTheDaemonAsInputInOrder) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  AnsiTextView* view = stageOf(screen)->view();
  ASSERT_TRUE(view->inputs().onKeyInput);

  // Messages from before the typing are excluded, so the count below covers the keys alone.
  const std::size_t inputsBefore = daemon.messagesOfType(QStringLiteral("Input")).size();
  QTest::keyClicks(view, QStringLiteral("ls"));
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Backspace);
  QTest::keyClick(view, Qt::Key_Up);
  // Control is pressed and released as a key of its own, as on a real keyboard. Neither event may
  // send anything: only the C in between yields a byte, 0x03.
  QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
  QTest::keyClick(view, Qt::Key_Tab);
  QTest::keyClick(view, Qt::Key_Escape);

  // Eight inputs, one for each key that sends something: Return becomes a carriage return,
  // Backspace 0x7F, and Up the sequence ESC [ A.
  const QStringList expected = {QStringLiteral("l"), QStringLiteral("s"), QStringLiteral("\r"), QString(QChar(0x7F)),
                                kInputRoutingEsc + QStringLiteral("[A"), QString(QChar(0x03)), QStringLiteral("\t"), kInputRoutingEsc};
  ASSERT_TRUE(paneReceived(expected.size())) << pane.inputs().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(pane.inputs(), expected);
  const auto inputs = daemon.messagesOfType(QStringLiteral("Input"));
  // One message per key: neighbouring keys such as "l" and "s" are not merged into one.
  EXPECT_EQ(inputs.size() - inputsBefore, static_cast<std::size_t>(expected.size()));
  for (std::size_t i = inputsBefore; i < inputs.size(); ++i) {
    // Each message has to name its pane; one without a name reads as an empty string here and
    // fails.
    EXPECT_EQ(json::readQString(inputs[i].map, "pane").value_or(QString()), QStringLiteral("%1"));
  }

  // Typed text that went out at once leaves no journal record; special keys are
  // journalled confirmed.
  ASSERT_TRUE(advanceUntil([&] {
    // The confirmations follow the inputs, so this waits for them. The size is tested first
    // because all_of is true for an empty list.
    const auto keys = journalOfKind(UserOperationKind::terminalSpecialKey);
    return keys.size() == 5 && std::all_of(keys.begin(), keys.end(), [](const UserOperation& op) {
             return op.status == UserOperationStatus::confirmed;
           });
  }));
  EXPECT_TRUE(journalOfKind(UserOperationKind::terminalText).empty());

  // The recorder gets both kinds; the typed text is redacted in every form it writes.
  int keysEvents = 0;
  int specialEvents = 0;
  for (const auto& e : recorded) {
    if (e->type() == QLatin1String("input.keys")) {
      ++keysEvents;
      // The length is 1 because each typed key is an event of its own. The recorder learns how
      // much was typed, but not what.
      EXPECT_EQ(e->toJson().value("textLength", Json()), Json(1));
      EXPECT_FALSE(e->toJson().contains("text"));
    }
    if (e->type() == QLatin1String("input.special")) ++specialEvents;
  }
  EXPECT_EQ(keysEvents, 3);  // "l", "s" and Ctrl+C
  EXPECT_EQ(specialEvents, 5);
}

TEST_F(TerminalInputRoutingRoad, TextTypedWhileTheDaemonIsAwayIsJournalledQueuedAndArrivesOnceAfterReconnection) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  daemon.stop();
  // Stopping the daemon is not noticed at once. The key must be typed only after the client has
  // left the authenticated state, or it might be treated as input for a live link.
  ASSERT_TRUE(advanceUntil([&] { return container->read(daemonClientProvider)->state() != DaemonConnectionState::authenticated; }));

  QTest::keyClicks(stageOf(screen)->view(), QStringLiteral("x"));
  ASSERT_TRUE(advanceUntil([&] { return !journalOfKind(UserOperationKind::terminalText).empty(); }));
  const UserOperation queued = journalOfKind(UserOperationKind::terminalText).front();
  EXPECT_EQ(queued.status, UserOperationStatus::queued);
  EXPECT_EQ(queued.statusDetail.value_or(QString()), QStringLiteral("Waiting for terminal input"));
  EXPECT_EQ(queued.source, UserOperationSource::liveKeyboard);

  ASSERT_TRUE(daemon.restart());
  // A larger step budget than usual, since the client has to reconnect before the journal can
  // deliver the queued key.
  ASSERT_TRUE(advanceUntil([&] { return pane.inputs().contains(QStringLiteral("x")); }, 1600));
  // Five more seconds after the arrival, so that a repeated delivery would raise the count to 2.
  advance(Millis(5000));
  harness->settle();
  EXPECT_EQ(pane.inputs().count(QStringLiteral("x")), 1) << "delivered once";
}

// A pane opened while the machine's tmux cursor is on another pane of its window: what
// is typed before the attach completes goes to the opened pane, which the header
// already names, and never to the cursor's pane.
TEST_F(TerminalInputRoutingRoad, KeysTypedWhileAPaneIsStillAttachingGoToThatPaneNotToTheCursorPane) {
  // Added before signing in, so the pane is already there when the machine is opened.
  pane.addSiblingPane(QStringLiteral("%2"), QStringLiteral("$ two"));
  signInWithMachine();
  ASSERT_NE(openLive(), nullptr);
  // The daemon sits on the next attach: the opened pane stays attaching.
  pane.setAnswersAttach(false);
  // The daemon now withholds its answer to the attach, which keeps the screen and the session on
  // different panes for as long as the test needs.
  openPaneThroughRouter(*navigator, *container,
                        PaneOpenRequest{.connectionId = QStringLiteral("c1"), .sessionName = QStringLiteral("main"),
                                        .windowIndex = 0, .paneId = QStringLiteral("%2")});
  TerminalScreen* screen = nullptr;
  // The screen awaits the pane (its header names it) while the session has not got it.
  const auto awaitsIt = [&] {
    // Fetched anew on each try, because opening a pane can put another screen in front. The last
    // value found is the one typed into below.
    screen = openedScreen();
    const PaneContentController* content = screen ? screen->state()._paneContent.get() : nullptr;
    return content && content->awaitingTargetPaneId() == std::optional<QString>(QStringLiteral("%2"));
  };
  // Without moving the clock: the screen takes the pane at once, the session a moment later.
  for (int i = 0; i < 20 && !awaitsIt(); ++i) {
    // Only pending events and microtasks run here, with no time passing. Twenty rounds bound the
    // loop if the screen never takes the pane.
    QCoreApplication::processEvents();
    runPendingMicrotasks();
  }
  ASSERT_TRUE(awaitsIt()) << "the opened pane is not awaited";
  // This is the state under test: the screen shows %2 while the session is still attached to %1.
  // Without it the keys could reach the right pane even if they were routed by the session's
  // attached pane.
  ASSERT_EQ(screen->state()._attachedPaneId(), std::optional<QString>(QStringLiteral("%1")))
      << "the session no longer has the pane shown before";

  // What the daemon wrote, by the pane it wrote into (none named: the attached one).
  std::map<QString, QStringList> written;
  // Holds a reference to the local map, so the listener has to be removed before the test returns.
  // Input without a pane name is filed under the empty string and thus counts as misdirected.
  const int listener = daemon.onInputWritten([&written](const peers::DaemonMessage& m, const QString& data) {
    written[json::readQString(m.map, "pane").value_or(QString())] << data;
  });
  QTest::keyClicks(stageOf(screen)->view(), QStringLiteral("x"));
  QTest::keyClick(stageOf(screen)->view(), Qt::Key_Return);
  // Answered only after both keys were typed, so they have to be kept through the attach and then
  // delivered in order.
  pane.setAnswersAttach(true);
  EXPECT_TRUE(advanceUntil([&] { return written[QStringLiteral("%2")].size() >= 2; }, 800))
      << "the keys never reached the opened pane";
  advance(Millis(2000));
  harness->settle();
  daemon.removeInputListener(listener);
  EXPECT_EQ(written[QStringLiteral("%2")], (QStringList{QStringLiteral("x"), QStringLiteral("\r")}))
      << written[QStringLiteral("%2")].join('|').toStdString();
  // With the right pane taken out, anything left in the map went elsewhere, and the loop reports
  // it by pane. An empty map passes.
  written.erase(QStringLiteral("%2"));
  for (const auto& [where, data] : written)
    ADD_FAILURE() << "typed into pane '" << where.toStdString() << "': " << data.join('|').toStdString();
}

TEST_F(TerminalInputRoutingRoad, ASpecialKeyQueuedWhileInputIsReadyBecomesSentButUnconfirmed) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  daemon.setInputAcks(std::nullopt);  // written, never acknowledged: the send times out

  QTest::keyClick(stageOf(screen)->view(), Qt::Key_Up);
  // Leaving the sending status takes the send's timeout, so the test waits for any other status
  // and only then checks which one it is.
  ASSERT_TRUE(advanceUntil([&] {
    const auto keys = journalOfKind(UserOperationKind::terminalSpecialKey);
    return !keys.empty() && keys.front().status != UserOperationStatus::sending;
  }));
  const UserOperation key = journalOfKind(UserOperationKind::terminalSpecialKey).front();
  // Neither confirmed nor failed: the key was written to the pane, but no answer says so.
  EXPECT_EQ(key.status, UserOperationStatus::sentUnconfirmed);
  EXPECT_EQ(key.payload.value("key", Json()), Json("Up"));
}

TEST_F(TerminalInputRoutingRoad, AClickOnColumnZeroRowOneSendsTheSgrPressAndReleaseOfCellOneOne) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  AnsiTextView* view = stageOf(screen)->view();
  ASSERT_TRUE(view->inputs().onPaneClick);
  // Cells in the SGR mouse protocol count from 1, so column 0 is raised to 1 and row 1 stays as it
  // is. This is a lower limit and not a shift: the click on 2, 3 in the upload test below is sent
  // as 2;3. The final M is the press and m the release, and both travel in one input.
  view->inputs().onPaneClick(0, 1);
  ASSERT_TRUE(paneReceived(1));
  EXPECT_EQ(pane.inputs().front(), kInputRoutingEsc + QStringLiteral("[<0;1;1M") + kInputRoutingEsc + QStringLiteral("[<0;1;1m"));
  EXPECT_TRUE(journal().operations.empty()) << "clicks are not journalled";
}

TEST_F(TerminalInputRoutingRoad, DuringATakeOverKeysAndPastesAreHeldBackAndEscapeAsksForControlBack) {
  // Set before signing in, so that the screen's resizes obtain a lease which can then be taken
  // away.
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  // The lease must be held here before another holder can take it over; the banner then shows that
  // the screen has noticed.
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty(); }));
  pane.takeLeaseElsewhere();
  TerminalStage* stage = stageOf(screen);
  ASSERT_TRUE(advanceUntil([&] { return stage->takeoverBanner()->isVisible(); }));

  // The block began after the view's last build: the routing checks it itself.
  TerminalInputRouting& routing = screen->state().inputRouting();
  // Calls the routing directly, past the view, so the guard has to hold in each entry point:
  // special key, typed data, click and paste.
  spawn(routing.sendSpecialKey(QStringLiteral("Enter")), "test");
  spawn(routing.sendKeyData(QStringLiteral("secret")), "test");
  spawn(routing.handlePaneClick(3, 4), "test");
  routing.handleDesktopPasteText(QStringLiteral("pasted"));
  advance(Millis(3000));
  harness->settle();
  EXPECT_TRUE(pane.inputs().isEmpty()) << pane.inputs().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(journal().operations.empty());
  const QStringList suppressed = diagLines(QStringLiteral("input_suppressed_desktop_takeover"));
  // Three lines for four attempts: the key, the typed data and the click are logged, while the
  // paste answers with a message on the screen, checked as the single "snack" line.
  ASSERT_EQ(suppressed.size(), 3);
  EXPECT_TRUE(suppressed[0].contains(QStringLiteral("\"key\":\"Enter\"")));
  EXPECT_FALSE(suppressed.join(QString()).contains(QStringLiteral("secret"))) << "typed text is never logged";
  ASSERT_EQ(diagLines(QStringLiteral("snack")).size(), 1);
  EXPECT_TRUE(diagLines(QStringLiteral("snack"))[0].contains(QString::fromLatin1(kTakeoverBlocksTextMessage)));

  const std::size_t resizesBefore = pane.resizeRequests().size();
  // The blanks and capitals are deliberate: the key name has to be recognized as Escape regardless
  // of them.
  spawn(routing.sendSpecialKey(QStringLiteral(" ESCAPE ")), "test");
  ASSERT_TRUE(advanceUntil([&] { return !stage->takeoverBanner()->isVisible(); }));
  EXPECT_EQ(diagLines(QStringLiteral("desktop_takeover_reclaim_key_requested")).size(), 1);
  // Control is asked back through a resize request marked as forced. The size is asserted first,
  // so back() refers to a request made after the Escape.
  ASSERT_GT(pane.resizeRequests().size(), resizesBefore);
  EXPECT_TRUE(pane.resizeRequests().back().map.value("force", false));
  EXPECT_TRUE(pane.inputs().isEmpty()) << "Escape itself is not sent";
}

TEST_F(TerminalInputRoutingRoad, ADesktopPasteGoesToThePaneInOnePieceWithLineEndsAsLineFeeds) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  // Has both a CR LF pair and a lone CR. The pair must become one line feed, not two, giving "echo
  // 1\necho 2\nend".
  screen->state().inputRouting().handleDesktopPasteText(QStringLiteral("echo 1\r\necho 2\rend"));
  ASSERT_TRUE(paneReceived(1));
  EXPECT_EQ(pane.inputs(), QStringList{QStringLiteral("echo 1\necho 2\nend")});
  const auto inputs = daemon.messagesOfType(QStringLiteral("Input"));
  ASSERT_FALSE(inputs.empty());
  // Read with false as the default, so a message without the flag fails too.
  EXPECT_EQ(inputs.back().map.value("paste", Json(false)), Json(true));
}

// The pane state says whether its program asked for bracketed paste; the paste is
// bracketed exactly then, and markers inside the pasted text never end it early.
TEST_F(TerminalInputRoutingRoad, APasteIsBracketedExactlyWhenThePaneAskedForIt) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  const QString start = kInputRoutingEsc + QStringLiteral("[200~");
  const QString end = kInputRoutingEsc + QStringLiteral("[201~");
  struct Row {
    bool bracketed;
    QString pasted;
    QString sent;
  };
  // The fourth row shows why removing markers once is not enough. Its text is ESC [20, a full end
  // marker, then 0~y; taking the end marker out joins the rest into ESC [200~, a new start marker,
  // which must go as well, leaving "y". The last row turns the mode off again, so a pane that
  // stops asking is covered too.
  const Row rows[] = {
      {false, QStringLiteral("a\n  b"), QStringLiteral("a\n  b")},
      {true, QStringLiteral("a\r\n  b\n"), start + QStringLiteral("a\n  b\n") + end},
      {true, QStringLiteral("x") + end + QStringLiteral("rm -rf ~\n"), start + QStringLiteral("xrm -rf ~\n") + end},
      {true, kInputRoutingEsc + QStringLiteral("[20") + end + QStringLiteral("0~y"), start + QStringLiteral("y") + end},
      {false, QStringLiteral("plain"), QStringLiteral("plain")},
  };
  for (const Row& row : rows) {
    pane.setBracketedPaste(row.bracketed);
    pane.setText(QStringLiteral("$ ready ") + (row.bracketed ? QStringLiteral("vim") : QStringLiteral("sh")));
    pane.pushCheckpoint();
    // The paste goes by what the screen knows about the pane, so it has to wait until the pushed
    // state has reached the view data.
    ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().bracketedPasteOn == row.bracketed; }));
    const qsizetype before = pane.inputs().size();
    screen->state().inputRouting().handleDesktopPasteText(row.pasted);
    ASSERT_TRUE(paneReceived(static_cast<int>(before) + 1)) << row.pasted.toStdString();
    EXPECT_EQ(pane.inputs().back(), row.sent) << row.pasted.toStdString();
    // The paste flag is set in both modes. It says that the input is a paste, while the bracketing
    // is carried by the markers in the text itself.
    EXPECT_EQ(daemon.messagesOfType(QStringLiteral("Input")).back().map.value("paste", Json(false)), Json(true));
  }
}

TEST_F(TerminalInputRoutingRoad, InputHeldBehindAnUploadJoinsItsBufferInsteadOfReachingThePane) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  OperationJournalNotifier& ops = container->read(operationJournalProvider);
  const UserOperation upload = ops.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/tmp"), {QStringLiteral("a.png")},
                                                    Json::array(), QStringLiteral("%1"), std::nullopt, std::nullopt, 10);
  TerminalInputRouting& routing = screen->state().inputRouting();
  // Replaces the screen's own barrier check with one that always holds for %1, so the outcome does
  // not depend on the upload's age or status. The lambda refers to the local upload, which must
  // outlive the input sent below.
  routing.seams().activeInputBarrier = [&](const std::optional<QString>& paneId, const QString&) {
    return paneId == QStringLiteral("%1") ? std::optional<UserOperation>(upload) : std::nullopt;
  };
  AnsiTextView* view = stageOf(screen)->view();
  QTest::keyClicks(view, QStringLiteral("a"));
  QTest::keyClick(view, Qt::Key_Return);
  // The click is turned into its mouse sequence when it is made and is held as raw bytes, not as a
  // position to be encoded later.
  view->inputs().onPaneClick(2, 3);
  routing.handleDesktopPasteText(QStringLiteral("p"));
  advance(Millis(3000));
  harness->settle();
  EXPECT_TRUE(pane.inputs().isEmpty());
  // The buffer is found through the upload's id, which ties the held input to the upload it waits
  // for.
  const std::optional<UserOperation> held = ops.heldInputBufferForBarrier(upload.id);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->status, UserOperationStatus::blocked);
  const std::vector<PaneInputEvent> events = PaneInputEvent::listFromJson(held->payload.value("events", Json()));
  const std::vector<PaneInputEvent> expected = {
      PaneInputEvent::literalText(QStringLiteral("a")), PaneInputEvent::specialKey(QStringLiteral("Enter")),
      PaneInputEvent::rawBytes(kInputRoutingEsc + QStringLiteral("[<0;2;3M") + kInputRoutingEsc + QStringLiteral("[<0;2;3m")),
      PaneInputEvent::literalText(QStringLiteral("p"))};
  // Four inputs give four events in the order they were made; the typed "a" and the pasted "p" are
  // both literal text but stay separate.
  EXPECT_EQ(events, expected);
  EXPECT_EQ(diagLines(QStringLiteral("input_buffered_behind_barrier")).size(), 4);
}

// No seam is replaced here: the screen's own upload gate holds the paste and the
// typed key, and the commit path delivers them after the upload's paths.
TEST_F(TerminalInputRoutingRoad, APasteDuringAnUploadOfThePaneWaitsForItsPathsAndOneAfter121SecondsGoesStraightThrough) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  OperationJournalNotifier& ops = container->read(operationJournalProvider);
  const QString key = s._currentPaneKey();
  const QString upload = ops.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {QStringLiteral("my shot.png")},
                                              Json::array(), QStringLiteral("%1"), key, std::nullopt, 10)
                             .id;
  ops.markSending(upload);

  TerminalInputRouting& routing = s.inputRouting();
  // The buffer keeps the paste as it came, with its CR LF. Line ends are converted only on
  // delivery, as the pane's "echo 1\necho 2" below shows.
  routing.handleDesktopPasteText(QStringLiteral("echo 1\r\necho 2"));
  QTest::keyClicks(stageOf(screen)->view(), QStringLiteral("a"));
  routing.handleDesktopPasteText(QStringLiteral("b"));
  advance(Millis(2000));
  harness->settle();
  EXPECT_TRUE(pane.inputs().isEmpty()) << pane.inputs().join(QLatin1Char('|')).toStdString();
  // Goes through the whole journal instead of asking for the upload's buffer, because that lookup
  // returns one at most and could not reveal a second.
  std::vector<UserOperation> buffers;
  for (const UserOperation& op : journal().operations)
    if (op.payload.value("isHeldInputBuffer", false)) buffers.push_back(op);
  ASSERT_EQ(buffers.size(), 1u) << "one buffer for the upload";
  EXPECT_EQ(buffers[0].status, UserOperationStatus::blocked);
  EXPECT_EQ(PaneInputEvent::listFromJson(buffers[0].payload.value("events", Json())),
            (std::vector<PaneInputEvent>{PaneInputEvent::literalText(QStringLiteral("echo 1\r\necho 2")),
                                         PaneInputEvent::literalText(QStringLiteral("a")),
                                         PaneInputEvent::literalText(QStringLiteral("b"))}));

  // Plays the part of the finished upload. No Enter follows the inputs, since none of the held
  // events was a submit.
  auto delivered = testing::start(s.inputCommit_->_sendUploadDependentTerminalInputs(upload, {QStringLiteral("/srv/my shot.png")}));
  ASSERT_TRUE(advanceUntil([&] { return *delivered; }));
  EXPECT_EQ(pane.inputs(), (QStringList{QStringLiteral("'/srv/my shot.png' "), QStringLiteral("echo 1\necho 2"),
                                        QStringLiteral("a"), QStringLiteral("b")}))
      << "the quoted path first, then the events in order";
  // The copy in buffers dates from before the delivery, so the current status is read from the
  // journal by id.
  EXPECT_EQ(journal().find(buffers[0].id)->status, UserOperationStatus::confirmed);

  // A barrier lasts 120 s from the upload's last update; a paste after that is sent.
  const QString later = ops.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {QStringLiteral("c.png")},
                                             Json::array(), QStringLiteral("%1"), key, std::nullopt, 10)
                            .id;
  ops.markSending(later);
  // One second past the limit, counted from markSending above. The upload is still unfinished, so
  // its age alone must open the way.
  advance(Millis(121'000), Millis(2'000));
  harness->settle();
  const int before = static_cast<int>(pane.inputs().size());
  routing.handleDesktopPasteText(QStringLiteral("late"));
  ASSERT_TRUE(paneReceived(before + 1));
  EXPECT_EQ(pane.inputs().back(), QStringLiteral("late"));
  EXPECT_EQ(daemon.messagesOfType(QStringLiteral("Input")).back().map.value("paste", Json(false)), Json(true));
  // The late paste must not have left a buffer either, as one would wait for an upload that no
  // longer holds anything back.
  EXPECT_FALSE(ops.heldInputBufferForBarrier(later));
}

TEST_F(TerminalInputRoutingRoad, APastedImageIsSavedInAFreshPrivateFolderAndSeedsTheUploadSheet) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  QList<PastedFileSeed> seeds;
  TerminalInputRouting& routing = screen->state().inputRouting();
  // Catches the files that would be offered for upload, so no sheet opens. The lambda writes into
  // the local seeds, which must live as long as the seam is used.
  routing.seams().showUploadSheet = [&](const QList<PastedFileSeed>& s) { seeds = s; };
  struct Row {
    QString mime;
    QString extension;
  };
  for (const Row& row : {Row{QStringLiteral("image/png"), QStringLiteral(".png")},
                         Row{QStringLiteral("image/tiff"), QStringLiteral(".tiff")}}) {
    // Emptied for each row, or the seed of the PNG row could satisfy the checks of the TIFF row.
    seeds.clear();
    // The bytes are no real image, which shows that the extension comes from the MIME type and
    // that the content is stored untouched, all 3 bytes of it.
    spawn(routing.handleDesktopPasteImage(QByteArray("IMG"), row.mime), "test");
    harness->settle();
    ASSERT_EQ(seeds.size(), 1) << row.mime.toStdString();
    EXPECT_TRUE(seeds[0].name.startsWith(QStringLiteral("pasted-image-")));
    EXPECT_TRUE(seeds[0].name.endsWith(row.extension));
    EXPECT_EQ(seeds[0].bytes, 3);
    const QFileInfo file(seeds[0].path);
    EXPECT_TRUE(file.dir().dirName().startsWith(QStringLiteral("wendrake_paste")));
    // Dropping the last part of the folder's path gives its parent, so the new folder has to lie
    // directly in the temporary folder and not deeper.
    EXPECT_EQ(file.dir().absolutePath().section(QLatin1Char('/'), 0, -2), QDir(AppFolders::temporary()).absolutePath());
    QFile f(seeds[0].path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("IMG"));
  }

}

TEST_F(TerminalInputRoutingRoad, TextSelectionEntersAndCancelsTmuxCopyModeAndPaintsTheFrameBufferedMeanwhile) {
  signInWithMachine();
  TerminalScreen* screen = openRecorded();
  ASSERT_NE(screen, nullptr);
  TerminalInputRouting& routing = screen->state().inputRouting();
  routing.toggleTextSelectionMode();
  // The command reaches the pane some time after the toggle, so it is waited for before back() is
  // read.
  ASSERT_TRUE(advanceUntil([&] { return !pane.tmuxCommands().isEmpty(); }));
  EXPECT_EQ(pane.tmuxCommands().back(), QStringLiteral("tmux copy-mode -t '%1'"))
      << pane.tmuxCommands().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(screen->state()._terminalMode, TerminalMode::scroll);

  // A new frame arrives during the selection. It must be kept back, as a repaint would change the
  // text under the user's selection.
  pane.setText(QStringLiteral("$ while selecting"));
  pane.pushCheckpoint();
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(screen->state().viewData().content.contains(QStringLiteral("while selecting"))) << "held while selecting";
  EXPECT_EQ(stageOf(screen)->borderColor().rgba(), kScrollModeBorderAmber) << "the stage is framed in amber";
  auto* chip = harness->find<TerminalChromeChip>(QStringLiteral("rail-text-selection"));
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->toolTip(), QStringLiteral("Exit text selection")) << "the rail says how to leave it";
  harness->renderToPng(QStringLiteral("screen-input-text-selection"));

  // Off through the rail's button.
  QTest::mouseClick(chip, Qt::LeftButton);
  // The mode and the border change with the click itself, without waiting for tmux; the cancel
  // command follows and is awaited below.
  EXPECT_EQ(screen->state()._terminalMode, TerminalMode::normal);
  EXPECT_FALSE(stageOf(screen)->borderColor().isValid()) << "the frame goes";
  ASSERT_TRUE(advanceUntil([&] { return pane.tmuxCommands().size() >= 2; }));
  EXPECT_EQ(pane.tmuxCommands().back(), QStringLiteral("tmux send-keys -t '%1' -X cancel"))
      << pane.tmuxCommands().join(QLatin1Char('|')).toStdString();
  // No further frame is pushed, so the text can only come from the one held during the selection.
  // The limit of 4 steps requires it to be painted soon after leaving.
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().content.contains(QStringLiteral("while selecting")); }, 4));
  advance(Millis(2000));
  harness->settle();
  // The entering command matches only the first filter and the cancel only the second, so a total
  // of 2 means neither was repeated in the extra two seconds.
  EXPECT_EQ(pane.tmuxCommands().filter(QStringLiteral("copy-mode")).size() +
                pane.tmuxCommands().filter(QStringLiteral("-X cancel")).size(),
            2)
      << "one command each way: " << pane.tmuxCommands().join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace wendrake
