// The composer, the queue sheet and the pending-elsewhere dock on the live terminal
// screen: a real journal, the session service on the test daemon, a scripted
// recogniser and a scripted upload sheet, all on the fake clock.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/providers/active_terminal_provider.h"
#include "app/providers/asr_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/upload_providers.h"
#include "app/screens/terminal/operation_queue_sheet.h"
#include "app/screens/terminal/pending_elsewhere_dock.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_composer_model.h"
#include "app/screens/terminal/terminal_input_composer.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_operation_queue.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/screens/terminal/upload_sheet_builder.h"
#include "app/services/haptics/haptic_feedback.h"
#include "app/services/terminal/terminal_command_history.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/scripted_asr_session.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/window_metrics.h"
#include "tests/app/screens/terminal/terminal_input_road_fixture.h"

namespace wendrake {
namespace {

// mkpath also succeeds on a folder that exists, so each test can call this again.
QString picturesFolder() {
  const QString folder = QStringLiteral("/tmp/composer-pics");
  QDir().mkpath(folder);
  return folder;
}

// Puts the live terminal screen on a scripted recogniser and a scripted upload sheet. A test first
// calls openComposerScreen, which signs in and installs both, and then openComposer on the
// screen's state. Changes to the recogniser object still work after that, because the screen
// shares it; replacing the pointer has to happen before.
class ComposerRoad : public testing::TerminalInputRoad {
 protected:
  void SetUp() override {
    TerminalInputRoad::SetUp();
    // This suite's pictures only; the next suite gets its own folder back.
    previousPictures = qgetenv("WENDRAKE_TEST_PICTURES");
    qputenv("WENDRAKE_TEST_PICTURES", picturesFolder().toUtf8());
    // Two partials, 100 and 400 ms into a capture, and a final that comes when the capture is
    // stopped. The final extends the last partial, so a test can tell which of them it sees.
    recognizer = std::make_shared<ScriptedAsrSession>(std::vector<ScriptedAsrStep>{
        ScriptedAsrStep::partialAt(100, QStringLiteral("hel")), ScriptedAsrStep::partialAt(400, QStringLiteral("hello wor"))});
    recognizer->finalOnStop = QStringLiteral("hello world");
  }

  void TearDown() override {
    // qgetenv gives an empty array for a variable that is not set, so empty is restored by
    // unsetting it.
    if (previousPictures.isEmpty()) {
      qunsetenv("WENDRAKE_TEST_PICTURES");
    } else {
      qputenv("WENDRAKE_TEST_PICTURES", previousPictures);
    }
    TerminalInputRoad::TearDown();
  }

  TerminalScreen* openComposerScreen() {
    // Reports a connection at once, so the upload service does not wait for a daemon.
    auto connector = [](DaemonClient&, QString, std::function<bool()>) -> QCoro::Task<bool> { co_return true; };
    auto factory = std::make_shared<DaemonUploadFileServiceFactory>([](const QString&) { return true; }, connector);
    // Stands in for the upload sheet: it shows a bare widget and keeps the arguments. The test
    // then calls the callbacks in them itself, in the order a real sheet would reach them.
    UploadSheetBuilder builder = [this](UploadSheetArgs args) {
      auto* widget = new QWidget;
      widget->setObjectName(QStringLiteral("scripted-upload-sheet"));
      widget->setMinimumHeight(60);
      uploadSheets.push_back(std::move(args));
      return widget;
    };
    // The override is made with the interface type, which is why the pointer is converted first. A
    // null pointer passes through as null.
    std::shared_ptr<AsrRecognizer> asr = recognizer;
    signInWithMachine({}, {raisingSendsOverride(), overrideWithValue(asrRecognizerProvider, asr),
                           overrideWithValue(daemonUploadFileServiceFactoryProvider, factory),
                           overrideWithValue(uploadSheetBuilderProvider, builder)});
    // A fatal assertion inside a helper returns from that helper alone, so the failure has to be
    // asked for here.
    if (::testing::Test::HasFatalFailure()) return nullptr;
    // Has to be set before the screen opens; the overlay host looked up below is where the snack
    // bars are read.
    withOverlayHost = true;
    TerminalScreen* screen = TerminalScreenRoad::openLive();
    if (screen) overlay = OverlayHost::of(screen);
    return screen;
  }

  // Opens the input sheet the way the screen does. The cast gives null when the sheet holds a
  // different editor, so a non-null result also proves that the full composer was built.
  TerminalInputComposer* openComposer(TerminalScreenState& s) {
    s.inputSheet_->_showInputDialog();
    harness->settle();
    return dynamic_cast<TerminalInputComposer*>(s.inputSheet_->composer());
  }

  // False as well when there is no overlay or no bar is showing, so it can also check that a bar
  // has gone.
  bool snackShows(const QString& text) const {
    const SnackBar* bar = overlay ? overlay->snackBars().current() : nullptr;
    return bar && bar->text == text;
  }
  // Looked up by name on each call, because a closed and reopened sheet has new widgets. A pointer
  // kept from before the close must not be used.
  QPlainTextEdit* editor() { return harness->find<QPlainTextEdit>(QStringLiteral("terminal-composer-editor")); }
  QPushButton* button(const char* name) { return harness->find<QPushButton>(QString::fromLatin1(name)); }

  std::shared_ptr<ScriptedAsrSession> recognizer;
  // The arguments of each upload sheet built so far, the latest at the back.
  std::vector<UploadSheetArgs> uploadSheets;
  // The value found in SetUp, put back in TearDown; the environment belongs to the whole process.
  QByteArray previousPictures;
};

// Goes through real key events, from the shortcut on the terminal view to the click on Send, so
// focus matters at each step.
TEST_F(ComposerRoad, ControlShiftEnterOpensTheComposerAndATwoLineCommandRunsInThePane) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Qt gives keyboard focus to a widget only in the active window, and the offscreen window does
  // not become active by itself.
  QApplication::setActiveWindow(&harness->window());
  s.stage_->view()->setFocus();
  QTest::keyClick(s.stage_->view(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  harness->settle();
  ASSERT_TRUE(s.inputSheet_->isOpen());
  auto* composer = dynamic_cast<TerminalInputComposer*>(s.inputSheet_->composer());
  ASSERT_NE(composer, nullptr) << "the full composer, not the plain editor";
  QPlainTextEdit* field = editor();
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("echo one"));
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(field, QStringLiteral("echo two"));
  EXPECT_EQ(field->toPlainText(), QStringLiteral("echo one\necho two")) << "Shift+Enter is a newline, never a send";
  EXPECT_TRUE(s.inputSheet_->isOpen());
  harness->renderToPng(QStringLiteral("composer-typed-two-lines"));
  // The pane keeps its inputs from the start of the test, so each check looks at what came after
  // this count.
  const int before = static_cast<int>(pane.inputs().size());
  QTest::mouseClick(button("terminal-composer-send"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  // The two lines travel as one input with the newline inside, followed by a single "\r".
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"echo one\necho two", "\r"}));
  // A delivered command leaves no draft behind, so the next opening starts empty.
  EXPECT_EQ(s.inputCommit_->draftFor(s._currentPaneKey()), QString());
}

// The pane is blocked after the text was typed and before it is sent. The refusal must leave three
// things in place: the open sheet, the text in the field, and the stored draft that a later
// opening reads.
TEST_F(ComposerRoad, ATakeOverDuringTheCommitKeepsTheSheetOpenAndTheTextAsTheDraft) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString key = s._currentPaneKey();
  ASSERT_NE(openComposer(s), nullptr);
  editor()->setFocus();
  QTest::keyClicks(editor(), QStringLiteral("make deploy"));
  s._desktopTakeoverBlockedPaneId = s._attachedPaneId();
  ASSERT_TRUE(s._isCurrentPaneDesktopTakeoverBlocked());
  const int before = static_cast<int>(pane.inputs().size());
  QTest::mouseClick(button("terminal-composer-send"), Qt::LeftButton);
  // The sheet is expected to stay open, so there is nothing to wait for; half a second gives a
  // wrong close the time to happen.
  advance(Millis(500));
  harness->settle();
  EXPECT_TRUE(s.inputSheet_->isOpen()) << "a failed commit keeps the sheet";
  EXPECT_EQ(editor()->toPlainText(), QStringLiteral("make deploy"));
  auto* error = harness->find<QLabel>(QStringLiteral("composer-error"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("Press Esc to take control before sending text"));
  EXPECT_EQ(pane.inputs().size(), before) << "nothing reached the pane";
  PreferenceStore* prefs = container->read(preferenceStoreProvider);
  ASSERT_NE(prefs, nullptr);
  // Drafts are stored by pane, under the prefix followed by the pane key.
  EXPECT_EQ(prefs->getString(QString::fromLatin1(kCommandDraftPrefix) + key), QStringLiteral("make deploy"));

  // Cancel closes the sheet but does not clear the draft, which the reopening below relies on.
  QTest::mouseClick(button("terminal-composer-cancel"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  s._desktopTakeoverBlockedPaneId.reset();
  ASSERT_NE(openComposer(s), nullptr);
  EXPECT_EQ(editor()->toPlainText(), QStringLiteral("make deploy")) << "reopening shows the draft";
}

// The same path as the model's dictation test, now with the editor, the recogniser and the journal
// in place. The first toggle starts the capture and the second stops it, and the final arrives
// while the sheet is still open.
TEST_F(ComposerRoad, DictationPatchesTheCaretKeepsTheUsersEditAndCommitsAsAsrDialog) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Saved before the sheet opens, so the editor starts with "AB" as its draft.
  s.inputCommit_->_saveCommandDraft(s._currentPaneKey(), QStringLiteral("AB"));
  TerminalInputComposer* composer = openComposer(s);
  ASSERT_NE(composer, nullptr);
  QTextCursor caret = editor()->textCursor();
  caret.setPosition(1);
  editor()->setTextCursor(caret);
  // Lets the composer take over the caret between A and B before the dictation picks its place.
  harness->settle();
  composer->_toggleAsr();
  harness->settle();
  AsrNotifier& asr = container->read(asrProvider);
  ASSERT_TRUE(advanceUntil([&] { return asr.state().mode == AsrCaptureMode::streaming; }));
  EXPECT_EQ(recognizer->starts, 1);
  auto* mic = harness->find<QToolButton>(QStringLiteral("composer-mic"));
  EXPECT_EQ(mic->property("state").toString(), QStringLiteral("stop"));
  // The first partial goes in at the caret with a space before it: "A", " hel", "B".
  ASSERT_TRUE(advanceUntil([&] { return editor()->toPlainText() == QStringLiteral("A helB"); }));
  harness->renderToPng(QStringLiteral("composer-dictating"));
  ASSERT_TRUE(advanceUntil([&] { return editor()->toPlainText() == QStringLiteral("A hello worB"); }));
  // The user capitalises a word while the capture runs.
  QTextCursor fix = editor()->textCursor();
  // Positions 2 to 3 select the "h", so typing "H" replaces that one letter.
  fix.setPosition(2);
  fix.setPosition(3, QTextCursor::KeepAnchor);
  editor()->setTextCursor(fix);
  QTest::keyClicks(editor(), QStringLiteral("H"));
  harness->settle();
  EXPECT_EQ(editor()->toPlainText(), QStringLiteral("A Hello worB"));
  composer->_toggleAsr();  // stop: the final arrives
  // The final "hello world" completes "wor" to "world", and the capital H typed by the user
  // survives it.
  ASSERT_TRUE(advanceUntil([&] { return editor()->toPlainText() == QStringLiteral("A Hello worldB"); }));
  EXPECT_FALSE(asr.state().finalText.has_value()) << "the sheet took the final";

  const int before = static_cast<int>(pane.inputs().size());
  QTest::mouseClick(button("terminal-composer-send"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"A Hello worldB", "\r"}));
  bool sawDialogCommit = false;
  // The text identifies the operation, and its source must still be the dialog although the Send
  // button was used. If several operations carried this text, the last one would decide.
  for (const UserOperation& op : journal().state().operations)
    if (op.textPayload() == QStringLiteral("A Hello worldB")) sawDialogCommit = op.source == UserOperationSource::asrDialog;
  EXPECT_TRUE(sawDialogCommit);
}

// Cancelling during a capture abandons the intent the capture belongs to. The final that comes
// later has no sheet left to go to and must not appear in the next one.
TEST_F(ComposerRoad, AFinalAfterTheSheetWasAbandonedIsDiscarded) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Holds the final back for 300 ms after the stop, so that it arrives with the sheet already
  // closed.
  recognizer->stopDelay = Millis(300);
  TerminalInputComposer* composer = openComposer(s);
  ASSERT_NE(composer, nullptr);
  composer->_toggleAsr();
  AsrNotifier& asr = container->read(asrProvider);
  ASSERT_TRUE(advanceUntil([&] { return asr.state().partialText == QStringLiteral("hel"); }));
  QTest::mouseClick(button("terminal-composer-cancel"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  // Well past the 300 ms, so the late final has come in by the time the state is read.
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(asr.state().recording);
  EXPECT_FALSE(asr.state().finalText.has_value()) << "the abandoned intent's final is dropped";
  ASSERT_NE(openComposer(s), nullptr);
  EXPECT_FALSE(editor()->toPlainText().contains(QStringLiteral("hello")));
}

// Without a stand-in the real engine runs; the offscreen test machine has no
// microphone, as a desktop without one.
TEST_F(ComposerRoad, WithoutAMicrophoneTheMicShowsUnavailableAndNothingIsCaptured) {
  // Must come before the screen is opened, since openComposerScreen hands the pointer over there.
  recognizer.reset();
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalInputComposer* composer = openComposer(screen->state());
  ASSERT_NE(composer, nullptr);
  auto* mic = harness->find<QToolButton>(QStringLiteral("composer-mic"));
  EXPECT_EQ(mic->property("state").toString(), QStringLiteral("unavailable"));
  // The button looks unavailable, but the toggle can still be called; it has to answer with a
  // message and start nothing.
  composer->_toggleAsr();
  advance(Millis(50));
  harness->settle();
  EXPECT_FALSE(container->state(asrProvider).recording);
  EXPECT_TRUE(snackShows(QStringLiteral("No microphone available")));
  for (const UserOperation& o : journal().state().operations) {
    EXPECT_NE(o.kind, UserOperationKind::voiceCapture) << "nothing is journalled as captured";
  }
}

// Checks the lane over two journalled uploads first, then sends text together with an upload. The
// typed text waits in the journal until the upload is confirmed and its remote paths are known;
// the paths are then sent ahead of it.
TEST_F(ComposerRoad, UploadThenTextSendsTheQuotedPathsFirstThenTheTextAndTheLaneShowsTheNewerUpload) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString paneId = pane.paneId();
  // Two uploads of this pane in the journal: the lane describes the newer one.
  OperationJournalNotifier& j = journal();
  const UserOperation older = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"old.png"},
                                                 Json::array(), paneId, std::nullopt, std::nullopt, 100);
  // Gives the second upload a later time, which makes it the newer one.
  advance(Millis(10));
  const UserOperation newer = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"shot.png"},
                                                 Json::array(), paneId, std::nullopt, std::nullopt, 4096);
  j.markSending(newer.id);
  // Only the byte count is given, so the title counts the files of the operation itself: 0 of 1.
  j.updatePayload(newer.id, Json{{"uploadedBytes", 1024}});
  ASSERT_NE(openComposer(s), nullptr);
  auto* laneTitle = harness->find<QLabel>(QStringLiteral("composer-upload-title"));
  ASSERT_NE(laneTitle, nullptr);
  EXPECT_TRUE(laneTitle->isVisible());
  EXPECT_EQ(laneTitle->text(), QStringLiteral("Uploading 0/1"));
  EXPECT_TRUE(harness->find<QLabel>(QStringLiteral("composer-upload-detail"))->toolTip().startsWith(
      QStringLiteral("shot.png +1 more")));
  harness->renderToPng(QStringLiteral("composer-upload-lane"));
  // Both are cancelled so that the upload started from the composer is the one left for this pane.
  j.cancel(older.id);
  j.cancel(newer.id);

  editor()->setFocus();
  QTest::keyClicks(editor(), QStringLiteral("describe"));
  // Upload closes the composer and opens the scripted sheet; the typed text is handed over at that
  // moment.
  QTest::mouseClick(button("terminal-composer-upload"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !uploadSheets.empty(); }));
  EXPECT_FALSE(s.inputSheet_->isOpen());
  UploadSheetArgs& args = uploadSheets.back();
  // Tells the sheet that "describe" is already queued behind the upload.
  EXPECT_TRUE(args.textAlreadyWaits);
  // From here the test plays the sheet: it creates the operation, confirms it, and then reports
  // the remote paths. The name contains a space so that the quoting can be seen.
  const QString uploadId = args.createOperation(QStringLiteral("/srv/up"), {UploadSheetSeedFile{"a b.png", 3, "/tmp/a"}});
  args.confirmed(uploadId);
  // Counted right before the paths are reported, the step that releases the waiting inputs.
  const int before = static_cast<int>(pane.inputs().size());
  args.dependentInputs(uploadId, {QStringLiteral("/srv/up/a b.png")});
  ASSERT_TRUE(advanceUntil([&] { return pane.inputs().size() >= before + 2; }));
  const QStringList sent = pane.inputs().mid(before);
  ASSERT_GE(sent.size(), 2);
  EXPECT_TRUE(sent[0].contains(QStringLiteral("'/srv/up/a b.png'"))) << sent.join(QStringLiteral(" | ")).toStdString();
  // Compares positions in the joined text, so the order is checked however the inputs are divided.
  EXPECT_TRUE(sent.join(QString()).indexOf(QStringLiteral("describe")) >
              sent.join(QString()).indexOf(QStringLiteral("a b.png")))
      << "paths first, then the text";
}

// The hand-off is requested before the composer opens and shows up as a pill, not as text in the
// field. It joins the typed text when Send is clicked and is then gone from its provider.
TEST_F(ComposerRoad, AHandOffIsPastedInFrontAfterABlankLineAndLogsItsContinuation) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  container->read(pendingHandoffIntentProvider)
      .request(PendingHandoffIntent{QStringLiteral("c1"), std::nullopt, QStringLiteral("Plan: fix flaky test"),
                                    QStringLiteral("w0.p1"), QStringLiteral("mac-mini"), QStringLiteral("%4")});
  ASSERT_NE(openComposer(s), nullptr);
  auto* pill = harness->find<QFrame>(QStringLiteral("composer-handoff"));
  ASSERT_NE(pill, nullptr);
  EXPECT_TRUE(pill->isVisible());
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("composer-handoff-label"))->text(),
            QStringLiteral("Handoff from w0.p1"));
  EXPECT_EQ(editor()->toPlainText(), QString()) << "nothing is sent or typed for the user";
  editor()->setFocus();
  QTest::keyClicks(editor(), QStringLiteral("go on"));
  const int before = static_cast<int>(pane.inputs().size());
  QTest::mouseClick(button("terminal-composer-send"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  // Joined before comparing, so the check covers the text and the one closing "\r" whatever the
  // number of inputs.
  EXPECT_EQ(pane.inputs().mid(before).join(QString()), QStringLiteral("Plan: fix flaky test\n\ngo on\r"));
  EXPECT_FALSE(container->state(pendingHandoffIntentProvider).has_value()) << "consumed";
}

// Renders the composer with nothing to show and again with a history. The sheet is closed in
// between, because the history is loaded when the sheet opens.
TEST_F(ComposerRoad, PicturesOfTheEmptyComposerAndOfItsHistory) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  ASSERT_NE(openComposer(s), nullptr);
  harness->settle();
  EXPECT_FALSE(harness->find<QWidget>(QStringLiteral("composer-upload-lane"))->isVisible());
  EXPECT_FALSE(harness->find<QWidget>(QStringLiteral("composer-handoff"))->isVisible());
  EXPECT_FALSE(harness->find<QWidget>(QStringLiteral("composer-history-button"))->isVisible()) << "no history yet";
  harness->renderToPng(QStringLiteral("composer-empty"));
  QTest::mouseClick(button("terminal-composer-cancel"), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));

  // Writes through the same store that the screen reads, under the key of the pane it shows.
  TerminalCommandHistory history(*container->read(preferenceStoreProvider));
  // Four additions with one repeat leave three rows: "git status" from its second use, then "ls
  // -la ~/src", then "make test".
  for (const char* command : {"git status", "make test", "ls -la ~/src", "git status"}) {
    advance(Millis(5));
    auto added = testing::start(history.add(QString::fromLatin1(command), s._currentPaneKey()));
    ASSERT_TRUE(advanceUntil([&] { return *added; }));
  }
  ASSERT_NE(openComposer(s), nullptr);
  auto* historyButton = harness->find<QToolButton>(QStringLiteral("composer-history-button"));
  // The history is read asynchronously, so the button appears some time after the sheet.
  ASSERT_TRUE(advanceUntil([&] { return historyButton->isVisible(); }));
  QTest::mouseClick(historyButton, Qt::LeftButton);
  harness->settle();
  auto* list = harness->find<QListWidget>(QStringLiteral("composer-history-list"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3) << "each command once, newest first";
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("git status"));
  EXPECT_LE(list->height(), kComposerHistoryMaxHeight);
  EXPECT_TRUE(harness->find<QPushButton>(QStringLiteral("composer-scope-all"))->isVisible());
  harness->renderToPng(QStringLiteral("composer-history"));
  // List rows are not widgets of their own, so the click goes to the viewport at the middle of the
  // second row.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  harness->settle();
  EXPECT_EQ(editor()->toPlainText(), QStringLiteral("ls -la ~/src")) << "a row replaces the field";
}

// ---------------------------------------------------------------- queue sheet

TEST_F(ComposerRoad, AHeldBufferRetriedDeliversItsEventsInOrderAndIsConfirmedOnlyAfterBoth) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  OperationJournalNotifier& j = journal();
  const QString paneId = pane.paneId();
  // The upload serves as the parent under which pane input is held back.
  const UserOperation upload = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"x.png"},
                                                  Json::array(), paneId, std::nullopt, std::nullopt, 1);
  (void)j.appendPaneInputEvent(upload.id, QStringLiteral("c1"), PaneInputEvent::literalText(QStringLiteral("ls")),
                               paneId, s._currentPaneKey());
  // The second event joins the buffer begun by the first, so this one operation carries both "ls"
  // and the Enter. It is blocked from the start, and its events are not visible as a text payload.
  const UserOperation held = j.appendPaneInputEvent(upload.id, QStringLiteral("c1"), PaneInputEvent::submit(), paneId,
                                                    s._currentPaneKey());
  ASSERT_EQ(held.status, UserOperationStatus::blocked);
  ASSERT_TRUE(held.textPayload().isEmpty());
  // The daemon holds back its answers, so the operation is seen while it sends.
  daemon.setInputAcks(peers::DaemonInputAckScript{.delay = Millis(300)});
  const int before = static_cast<int>(pane.inputs().size());
  auto retried = testing::start(s.chromeSheets_->operationQueue()._retryJournalOperation(held));
  advance(Millis(100));
  harness->settle();
  EXPECT_NE(j.state().find(held.id)->status, UserOperationStatus::confirmed) << "not before the sends";
  ASSERT_TRUE(advanceUntil([&] { return *retried; }));
  // Both events reach the pane in the order in which they were appended.
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"ls", "\r"}));
  EXPECT_EQ(j.state().find(held.id)->status, UserOperationStatus::confirmed);

  // A buffer whose events send nothing is never delivered.
  const UserOperation upload2 = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"y.png"},
                                                   Json::array(), paneId, std::nullopt, std::nullopt, 1);
  // An empty literal text is an event with nothing to send. The retry ends without confirming it,
  // and the operation stays blocked with a reason.
  const UserOperation empty = j.appendPaneInputEvent(
      upload2.id, QStringLiteral("c1"), PaneInputEvent::literalText(QString()), paneId, s._currentPaneKey());
  auto nothing = testing::start(s.chromeSheets_->operationQueue()._retryJournalOperation(empty));
  ASSERT_TRUE(advanceUntil([&] { return *nothing; }));
  EXPECT_EQ(j.state().find(empty.id)->status, UserOperationStatus::blocked);
  EXPECT_EQ(j.state().find(empty.id)->statusDetail, QStringLiteral("This operation cannot be retried"));
}

// A retry of a saved recording runs in two stages: the file is transcribed, then the transcript is
// sent as a new operation below the capture. Both are checked in the journal, and the sending also
// in the recorded timeline.
TEST_F(ComposerRoad, ARetriedVoiceCaptureIsTranscribedAndItsTranscriptSentToThePane) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Spaces on both sides, so that the trimming can be observed.
  recognizer->savedTranscript = QStringLiteral("  uptime  ");
  OperationJournalNotifier& j = journal();
  // Only a saved capture of the voice folders is read back.
  const QString saved = container->read(asrProvider).allocateAsrAudioOutboxPath(QStringLiteral("a.wav"));
  {
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, '\0'));
  }
  const UserOperation capture = j.acceptVoiceCapture(saved, QStringLiteral("c1"), std::nullopt,
                                                     std::nullopt, pane.paneId(), s._currentPaneKey(),
                                                     UserOperationSource::asrQuick);
  j.markBlocked(capture.id, QStringLiteral("Offline"));
  // Read again from the journal, because capture is a copy taken before the operation was blocked.
  auto retried = testing::start(s.chromeSheets_->operationQueue()._retryJournalOperation(*j.state().find(capture.id)));
  ASSERT_TRUE(advanceUntil([&] { return *retried && pane.inputs().join(QString()).contains(QStringLiteral("uptime")); }));
  EXPECT_FALSE(pane.inputs().join(QString()).contains(QStringLiteral("  uptime"))) << "trimmed";
  EXPECT_EQ(recognizer->lastContext, std::nullopt);

  // The transcript is journalled under the capture it came from, no dictation running.
  const UserOperation* transcript = nullptr;
  // The capture has the same quick source, so it is excluded by its kind.
  for (const UserOperation& o : j.state().operations) {
    if (o.kind != UserOperationKind::voiceCapture && o.source == UserOperationSource::asrQuick &&
        o.textPayload() == QStringLiteral("uptime"))
      transcript = &o;
  }
  ASSERT_NE(transcript, nullptr) << "no quick transcript in the journal";
  // The link is kept on both sides, parent id and child ids, and both have to agree.
  EXPECT_EQ(transcript->parentId, std::optional<QString>(capture.id));
  EXPECT_TRUE(j.state().find(capture.id)->childIds.contains(transcript->id));
  EXPECT_EQ(j.state().find(capture.id)->status, UserOperationStatus::confirmed);

  // And the recording has it as sent the quick way, to the pane.
  std::vector<Json> sent;
  // Reading the timeline stops the recording, so this comes after everything that should be in it.
  for (const Json& line : stopRecordingAndReadTimeline())
    if (line.value("type", std::string()) == "input.asr.sent") sent.push_back(line);
  // One sending, one line: the retry must not be logged a second time.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("sendMethod", std::string()), "quick");
  EXPECT_EQ(sent[0].value("paneId", std::string()), pane.paneId().toStdString());
  EXPECT_EQ(sent[0].value("connectionId", std::string()), "c1");
}

// Retries the text child itself, not its parent. The remote paths stored in the child's payload
// have to go out before the text, as they would have on the first attempt.
TEST_F(ComposerRoad, ARetriedUploadThenTextChildGoesThroughItsParentPathsFirst) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  OperationJournalNotifier& j = journal();
  const QString paneId = pane.paneId();
  // Creates the parent and, with it, the child that holds the text "look"; the child is fetched
  // below through the parent's id.
  const UserOperation composite = j.acceptUploadThenTerminalInput(
      QStringLiteral("c1"), QStringLiteral("intent-x"), paneId, s._currentPaneKey(), UserOperationSource::modalInput,
      QStringLiteral("look"));
  const UserOperation upload = j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {"p.png"},
                                                  Json::array(), paneId, std::nullopt, composite.id, 1);
  // Ties the upload to the composite; its confirmation below means that the files have arrived.
  j.attachUploadDependency(composite.id, upload.id);
  j.markConfirmed(upload.id);
  UserOperation child = *j.uploadThenTextChildForParent(composite.id);
  // Where the finished upload would have written its result; the retry takes the paths from here.
  j.updatePayload(child.id, Json{{"resolvedRemotePaths", Json::array({"/srv/p.png"})}});
  j.markFailed(child.id, QStringLiteral("Could not queue this input"));
  // Fetched again so that the copy has the failed status and the paths added above.
  child = *j.state().find(child.id);
  const int before = static_cast<int>(pane.inputs().size());
  auto retried = testing::start(s.chromeSheets_->operationQueue()._retryJournalOperation(child));
  ASSERT_TRUE(advanceUntil([&] { return *retried && pane.inputs().size() >= before + 2; }));
  const QStringList sent = pane.inputs().mid(before);
  EXPECT_TRUE(sent[0].contains(QStringLiteral("/srv/p.png"))) << sent.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(sent.join(QString()).contains(QStringLiteral("look")));
  EXPECT_LT(sent.join(QString()).indexOf(QStringLiteral("/srv/p.png")), sent.join(QString()).indexOf(QStringLiteral("look")));
}

// Builds one operation of each sort in a fitting state and records what its row must show. The
// sheet is opened twice: once with five rows for a picture, and once with all of them for the
// checks and the buttons.
TEST_F(ComposerRoad, QueueSheetRowsOverTheRealJournalOfferTheirButtonsAndALongPressCopies) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  OperationJournalNotifier& j = journal();
  const QString paneId = pane.paneId();
  const QString key = s._currentPaneKey();
  // Separates the operations by 5 ms so that no two steps share a time.
  auto later = [&] { advance(Millis(5)); };
  // What a row must show. Each flag in actions says whether the button exists at all, not whether
  // it is enabled.
  struct Expect {
    QString id;
    const char* kind;
    const char* status;
    QString preview;
    OperationQueueRowActions actions;
  };
  std::vector<Expect> rows;
  UserOperation text = j.acceptTerminalText("c1", paneId, key, false, UserOperationSource::modalInput, "echo a\nb");
  j.markFailed(text.id, QStringLiteral("Could not queue this input"));
  // The preview is a single line, so the newline in "echo a\nb" becomes a space.
  rows.push_back({text.id, "Terminal text", "failed", "echo a b", {true, true, true}});
  later();
  UserOperation special = j.acceptTerminalSpecialKey("c1", QStringLiteral("C-c"), paneId, key);
  // Accepted but not yet sent: it can be cancelled, while there is nothing to retry or hide.
  rows.push_back({special.id, "Special key", "accepted", "C-c", {false, true, false}});
  later();
  UserOperation paste = j.acceptTerminalText("c1", paneId, key, false, UserOperationSource::filePicker, "/srv/a.png",
                                             TerminalTextOptions{.kind = UserOperationKind::pastePath});
  j.markUncertain(paste.id, QStringLiteral("Delivery may have reached the work item"));
  // The text may already have arrived, so cancelling is not offered; the user can send it again or
  // hide the row.
  rows.push_back({paste.id, "Path paste", "uncertain", "/srv/a.png", {true, false, true}});
  later();
  UserOperation upload = j.acceptFileUpload("c1", "/srv", {"a.png", "b.png", "c.png"}, Json::array(), paneId, key,
                                            std::nullopt, 10);
  j.markSending(upload.id);
  // The first file is named and the other two are counted.
  rows.push_back({upload.id, "File upload", "sending", "a.png +2 file(s)", {false, true, false}});
  later();
  UserOperation voice = j.acceptVoiceCapture("/spool/cap-1.wav", "c1", std::nullopt, std::nullopt, paneId, key,
                                             UserOperationSource::asrDialog);
  j.updatePayload(voice.id, Json{{"phase", "queuedForAsr"}, {"audioDurationMs", 900}, {"chunkCount", 2},
                                 {"audioBytes", 800}});
  j.markBlocked(voice.id, QStringLiteral("Offline"));
  // Blocked in the journal, yet the row says queued, since the phase is queuedForAsr. The 900 ms
  // are shown as 0.9s.
  rows.push_back({voice.id, "Voice capture", "queued", "Voice 0.9s / 2 chunk(s) / 800 bytes", {true, true, true}});
  later();
  harness->settle();
  {
    // Five of them, as the connection's sheet lists them, for the picture.
    s.chromeSheets_->_showOperationQueueSheet(true);
    harness->settle();
    harness->renderToPng(QStringLiteral("queue-sheet-all"));
    // The second sheet has the same object name. The closed one must really be deleted first, or a
    // search by name could still find it.
    OverlayHost::close(harness->find<OperationQueueSheet>(QStringLiteral("operation-queue-sheet-connection")));
    harness->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  UserOperation composite = j.acceptUploadThenTerminalInput("c1", "intent-q", paneId, key,
                                                            UserOperationSource::modalInput, "caption");
  j.markQueued(composite.id, QStringLiteral("Waiting for image upload"));
  rows.push_back({composite.id, "Composite operation", "queued", "composite", {false, true, false}});
  const UserOperation child = *j.uploadThenTextChildForParent(composite.id);
  j.markBlocked(child.id, QStringLiteral("Waiting for image upload"));
  // A blocked child shows its own status and its text, and it has buttons its parent lacks.
  rows.push_back({child.id, "Path paste", "blocked", "caption", {true, true, true}});
  later();
  UserOperation merge = j.acceptTmuxSessionMerge("c1", QStringLiteral("a"), QStringLiteral("b"));
  j.markFailed(merge.id, QStringLiteral("tmux refused"));
  // A session merge appears under the kind of terminal text, with its operation name as the
  // preview. It failed, but there is no retry for it.
  rows.push_back({merge.id, "Terminal text", "failed", "tmuxSessionMerge", {false, true, true}});
  harness->settle();
  const QString name = QStringLiteral("operation-queue-sheet-connection");
  s.chromeSheets_->_showOperationQueueSheet(true);
  harness->settle();
  auto* sheet = harness->find<OperationQueueSheet>(name);
  ASSERT_NE(sheet, nullptr);
  // Finds a row by the operation id it carries and gives null when there is none. It searches
  // again on each call, because the rows change with the journal.
  auto rowOf = [&](const QString& id) -> QWidget* {
    for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("queue-row")))
      if (row->property("operationId").toString() == id) return row;
    return nullptr;
  };
  for (const Expect& e : rows) {
    SCOPED_TRACE(e.kind);
    QWidget* row = rowOf(e.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("queue-kind"))->toolTip(), QString::fromUtf8(e.kind));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("queue-status"))->text(), QString::fromUtf8(e.status));
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("queue-preview"))->toolTip(), e.preview);
    // findChild gives null for a missing button, so this compares presence with the expected flag.
    EXPECT_EQ(row->findChild<QToolButton*>(QStringLiteral("queue-retry")) != nullptr, e.actions.retry);
    EXPECT_EQ(row->findChild<QToolButton*>(QStringLiteral("queue-cancel")) != nullptr, e.actions.cancel);
    EXPECT_EQ(row->findChild<QToolButton*>(QStringLiteral("queue-hide")) != nullptr, e.actions.hide);
  }
  harness->renderToPng(QStringLiteral("queue-sheet-rows"));

  // A long press on a preview copies it, with one light tap and a snack for 2 s.
  const int taps = HapticFeedback::lightImpactCount();
  // A QPointer turns null if the row is rebuilt while the button is held down, which is why the
  // release is guarded.
  QPointer<QWidget> preview = rowOf(special.id)->findChild<QWidget*>(QStringLiteral("queue-preview"));
  QTest::mousePress(preview, Qt::LeftButton);
  // Long enough for the press to count as a long one before the button is released.
  advance(Millis(520));
  if (preview) QTest::mouseRelease(preview, Qt::LeftButton);
  harness->settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("C-c"));
  // The counter belongs to the process, so the difference is checked and not the total.
  EXPECT_EQ(HapticFeedback::lightImpactCount(), taps + 1);
  EXPECT_TRUE(snackShows(QStringLiteral("Copied to clipboard")));
  advance(Millis(2100));
  harness->settle();
  EXPECT_FALSE(snackShows(QStringLiteral("Copied to clipboard")));

  // Cancel and Hide do what they say: cancelled and gone from the list, or removed.
  QTest::mouseClick(rowOf(special.id)->findChild<QToolButton*>(QStringLiteral("queue-cancel")), Qt::LeftButton);
  harness->settle();
  EXPECT_EQ(j.state().find(special.id)->status, UserOperationStatus::cancelled);
  QTest::mouseClick(rowOf(paste.id)->findChild<QToolButton*>(QStringLiteral("queue-hide")), Qt::LeftButton);
  harness->settle();
  EXPECT_EQ(j.state().find(paste.id), nullptr);
  EXPECT_EQ(rowOf(special.id), nullptr);
  EXPECT_EQ(rowOf(paste.id), nullptr);
}

// Runs the clean-up on paths that must be left alone: a plain file outside the outbox, a link
// outside that points in, and a link inside that points out. A second run with the outbox's own
// copy shows what it does delete.
TEST_F(ComposerRoad, OutboxCleanUpLeavesAFileOutsideAndALinkIntoTheOutbox) {
  const QString outbox = QDir(AppFolders::temporary()).filePath(QStringLiteral("upload_outbox_test"));
  ASSERT_TRUE(QDir().mkpath(outbox));
  const QString copy = QDir(outbox).filePath(QStringLiteral("copy.png"));
  QTemporaryDir user;
  const QString outside = QDir(user.path()).filePath(QStringLiteral("mine.png"));
  const QString linkIn = QDir(user.path()).filePath(QStringLiteral("link-to-copy.png"));
  const QString linkOutTarget = QDir(user.path()).filePath(QStringLiteral("target.png"));
  const QString linkOut = QDir(outbox).filePath(QStringLiteral("link-out.png"));
  // The targets are created before the links, so that each link points to a real file.
  for (const QString& p : {copy, outside, linkOutTarget}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  ASSERT_TRUE(QFile::link(copy, linkIn));
  ASSERT_TRUE(QFile::link(linkOutTarget, linkOut));
  // The clean-up is static and takes what it needs from the operation, so a bare one with a kind
  // and a payload will do.
  UserOperation op;
  op.kind = UserOperationKind::fileUpload;
  op.payload = Json{{"outboxFiles", Json::array({Json{{"name", "mine"}, {"path", outside.toStdString()}},
                                                 Json{{"name", "in"}, {"path", linkIn.toStdString()}},
                                                 Json{{"name", "out"}, {"path", linkOut.toStdString()}}})}};
  auto done = testing::start(TerminalOperationQueue::_cleanupUploadOutbox(op));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  EXPECT_TRUE(QFile::exists(outside)) << "a file outside the outbox";
  EXPECT_TRUE(QFileInfo(linkIn).isSymLink()) << "a link into the outbox, placed outside it";
  EXPECT_TRUE(QFile::exists(copy)) << "reached only through an outside link";
  EXPECT_TRUE(QFileInfo(linkOut).isSymLink()) << "a link inside that points out";
  EXPECT_TRUE(QFile::exists(linkOutTarget));
  op.payload = Json{{"outboxFiles", Json::array({Json{{"name", "copy"}, {"path", copy.toStdString()}}})}};
  // The folder is removed once it is empty, so the link left in it has to go first.
  QFile::remove(linkOut);
  auto again = testing::start(TerminalOperationQueue::_cleanupUploadOutbox(op));
  ASSERT_TRUE(testing::waitFor([&] { return *again; }));
  EXPECT_FALSE(QFile::exists(copy)) << "the application's own copy goes";
  EXPECT_FALSE(QDir(outbox).exists()) << "and its emptied folder";
}

// ---------------------------------------------------------------- dock

ElsewherePendingGroup group(const QString& conn, const QString& paneId, bool same, int count,
                            UserOperationKind kind = UserOperationKind::terminalText) {
  ElsewherePendingGroup g;
  g.pane = {conn, paneId};
  // The name follows the flag: "studio" is the screen's own machine and "laptop" a different one.
  g.connectionName = same ? QStringLiteral("studio") : QStringLiteral("laptop");
  g.sameConnection = same;
  g.operationCount = count;
  g.kind = kind;
  return g;
}

// The dock lists one pill for each other pane with pending input, four at most, and counts the
// rest. With six panes that makes four pills and "+2 more".
TEST_F(ComposerRoad, SixOtherPanesPendingShowFourPillsAndAnOverflowThatOpensTheConnectionsQueue) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  OperationJournalNotifier& j = journal();
  // In "%%1" the first percent sign stays and arg fills the rest, which gives the panes %20 to
  // %25, none of them the one on the screen.
  for (int i = 0; i < 6; ++i) {
    advance(Millis(5));
    (void)j.acceptTerminalText("c1", QStringLiteral("%%1").arg(20 + i), std::nullopt, false,
                               UserOperationSource::modalInput, QStringLiteral("echo %1").arg(i));
  }
  harness->settle();
  ASSERT_NE(s.pendingDock_, nullptr);
  PendingElsewhereDock* dock = s.pendingDock_->dock();
  ASSERT_NE(dock, nullptr);
  EXPECT_TRUE(dock->isVisible());
  EXPECT_EQ(dock->findChildren<QAbstractButton*>(QStringLiteral("pending-dock-pill")).size(), 4);
  auto* overflow = dock->findChild<QAbstractButton*>(QStringLiteral("pending-dock-overflow"));
  ASSERT_NE(overflow, nullptr);
  EXPECT_EQ(overflow->text(), QStringLiteral("+2 more"));
  EXPECT_EQ(dock->parentWidget(), static_cast<QWidget*>(s.stage_));
  // The dock is a child of the stage, so its position is relative to the stage: one inset from the
  // left and one from the bottom.
  EXPECT_EQ(dock->x(), kPendingDockInset);
  EXPECT_EQ(dock->y() + dock->height(), s.stage_->height() - kPendingDockInset) << "the stage's bottom-left corner";
  harness->renderToPng(QStringLiteral("dock-on-stage"));
  QTest::mouseClick(overflow, Qt::LeftButton);
  harness->settle();
  auto* sheet = harness->find<OperationQueueSheet>(QStringLiteral("operation-queue-sheet-connection"));
  ASSERT_NE(sheet, nullptr) << "every operation of the connection";
  EXPECT_EQ(sheet->operations().size(), 6u);

  // Confirmed input leaves the dock; none left, no dock.
  QStringList ids;
  // The ids are collected first, because confirming an operation changes the list that the loop
  // would be walking.
  for (const UserOperation& op : j.state().operations) ids << op.id;
  for (const QString& id : ids) j.markConfirmed(id);
  harness->settle();
  // The dock object stays and is hidden, so the pointer can still be used here.
  EXPECT_FALSE(dock->isVisible());
}

TEST_F(ComposerRoad, APillOfAnotherMachineOpensThatPaneThroughTheRouter) {
  TerminalScreen* screen = openComposerScreen();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  std::vector<ElsewherePendingGroup> tapped;
  // A dock built on its own, with a callback that records the group. The group from the click is
  // then given to the screen, so the two halves are tested one after the other.
  PendingElsewhereDock dock({group("c1", "%5", true, 1), group("c2", "%9", false, 3, UserOperationKind::fileUpload)},
                            {QColor(0x20, 0x20, 0x28), Qt::white, true},
                            [&](const ElsewherePendingGroup& g) { tapped.push_back(g); }, [] {});
  const auto pills = dock.findChildren<QAbstractButton*>(QStringLiteral("pending-dock-pill"));
  ASSERT_EQ(pills.size(), 2);
  EXPECT_EQ(pills[0]->text(), QStringLiteral("%5")) << "own machine: the identity label only";
  // For another machine the pill puts the machine's name before the pane.
  EXPECT_EQ(pills[1]->text(), QStringLiteral("laptop \u00b7 %9"));
  QTest::mouseClick(pills[1], Qt::LeftButton);
  ASSERT_EQ(tapped.size(), 1u);
  // The screen goes through the pane-open router for another machine: this screen is
  // replaced by the other machine's.
  auto navigated = testing::start(s._navigateToPendingGroup(tapped[0]));
  advance(Millis(100));
  harness->settle();
  // The screen is asked for again, since the navigation replaced the one that s belongs to.
  TerminalScreen* now = openedScreen();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->state().params_.connectionId, QStringLiteral("c2"));
}

// Works on the widget alone, without a screen. Four groups are the largest number that fits; a
// fifth brings the overflow pill.
TEST(PendingElsewhereDockWidget, ExactlyFourGroupsHaveNoOverflowAndReducedMotionStopsTheStripes) {
  FakeClock clock;
  // The metrics are shared by the whole process, so the starting value is set and not assumed.
  WindowMetrics::instance().setReducedMotion(false);
  std::vector<ElsewherePendingGroup> four;
  for (int i = 0; i < 4; ++i) four.push_back(group("c1", QStringLiteral("%%1").arg(i), true, 1));
  // With a window and a pane index the pill is labelled w2.p0 instead of with the pane id %1.
  four[1].windowIndex = 2;
  four[1].paneIndex = 0;
  PendingElsewhereDock dock(four, {QColor(0x20, 0x20, 0x28), Qt::white, true}, {}, {});
  EXPECT_EQ(dock.findChildren<QAbstractButton*>(QStringLiteral("pending-dock-pill")).size(), 4);
  EXPECT_EQ(dock.findChild<QAbstractButton*>(QStringLiteral("pending-dock-overflow")), nullptr);
  EXPECT_EQ(dock.findChildren<QAbstractButton*>(QStringLiteral("pending-dock-pill"))[1]->text(),
            QStringLiteral("w2.p0"));
  EXPECT_TRUE(dock.stripesMoving());
  // The dock exists already and must follow the setting while it is alive.
  WindowMetrics::instance().setReducedMotion(true);
  EXPECT_FALSE(dock.stripesMoving()) << "reduced motion draws the stripes still";
  // This also leaves the shared setting off for the tests that follow.
  WindowMetrics::instance().setReducedMotion(false);
  EXPECT_TRUE(dock.stripesMoving()) << "and they move again when it is off";
  // This group holds two operations, yet the overflow reads "+1 more": it counts panes, not
  // operations.
  four.push_back(group("c1", QStringLiteral("%9"), true, 2));
  dock.setGroups(four);
  auto* overflow = dock.findChild<QAbstractButton*>(QStringLiteral("pending-dock-overflow"));
  ASSERT_NE(overflow, nullptr);
  EXPECT_EQ(overflow->text(), QStringLiteral("+1 more"));
}

// Compares rendered images pixel by pixel. The animation jumps from 1 back to 0, so both ends must
// look the same, while the middle must differ or nothing would seem to move.
TEST(PendingElsewhereDockWidget, OneCycleMovesTheStripesByExactlyOnePeriod) {
  // Each call paints on a new black image, so two results differ only through the progress value.
  auto render = [](double progress) {
    QImage img(60, 20, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paintPillStripes(p, QRectF(0, 0, 60, 20), QColor::fromRgba(kDesignPrimary), progress, true, true);
    return img;
  };
  EXPECT_EQ(render(0.0), render(1.0)) << "no jump at the end of a cycle";
  EXPECT_NE(render(0.0), render(0.5));
  QImage empty(1, 1, QImage::Format_ARGB32);
  empty.fill(Qt::black);
  {
    // The painter is destroyed at the end of the block, which finishes the painting before the
    // pixel is read.
    QPainter p(&empty);
    paintPillStripes(p, QRectF(0, 0, 0, 10), Qt::red, 0, true, true);
  }
  EXPECT_EQ(empty.pixel(0, 0), QColor(Qt::black).rgba()) << "an empty box paints nothing";
}

}  // namespace
}  // namespace wendrake
