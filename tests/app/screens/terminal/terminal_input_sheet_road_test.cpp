// The input sheet on the live screen: the compose chip and Control+Shift+Enter open
// the plain composer over the pane with the pane's draft; Send commits it with Enter,
// Cancel abandons the opening's draft operation.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_stage.h"
#include "tests/app/screens/terminal/terminal_input_road_fixture.h"

namespace wendrake {
namespace {

using testing::TerminalInputRoad;

// The composer opening's draft operation: the newest modal text that fulfils no intent.
std::optional<UserOperation> newestDraftOperation(OperationJournalNotifier& journal) {
  // The first match in the journal's own order is returned, so the result is the newest operation
  // as long as the journal lists newest first. An operation whose payload has an inputIntentId is
  // passed over even when its kind and source match.
  for (const UserOperation& op : journal.state().operations)
    if (op.kind == UserOperationKind::terminalText && op.source == UserOperationSource::modalInput &&
        !op.payload.contains("inputIntentId"))
      return op;
  return std::nullopt;
}

// Follows one draft from the pane's store into the editor, through the journal and out to the
// pane, checking after Send that the sheet, the draft and the operation have all been wound up.
TEST_F(TerminalInputRoad, TheComposeChipOpensThePaneDraftOverThePaneAndSendCommitsItWithEnter) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString key = s._currentPaneKey();
  // The draft is stored before the sheet opens, so the text found in the editor must have come
  // from this pane's key.
  s.inputCommit_->_saveCommandDraft(key, QStringLiteral("echo from draft"));

  QToolButton* chip = s.inputSheet_->composeChip();
  ASSERT_NE(chip, nullptr);
  ASSERT_TRUE(chip->isVisible());
  QTest::mouseClick(chip, Qt::LeftButton);
  harness->settle();
  ASSERT_TRUE(s.inputSheet_->isOpen());
  EXPECT_TRUE(s._terminalInputSheetOpen);
  EXPECT_FALSE(chip->isVisible()) << "the chip steps aside while the sheet is open";
  auto* editor = harness->find<QPlainTextEdit>(QStringLiteral("terminal-composer-editor"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("echo from draft"));
  // This is a copy taken at opening time. Later checks use its id to look the operation up again,
  // because the copy's status and text stay as they were.
  const auto draftOp = newestDraftOperation(journal());
  ASSERT_TRUE(draftOp.has_value());
  EXPECT_EQ(draftOp->status, UserOperationStatus::draft);
  EXPECT_EQ(draftOp->paneKey, key);

  editor->setFocus();
  // The cursor goes to the end first, since the new line and "ls" have to follow the draft text
  // for the comparison below to hold.
  editor->moveCursor(QTextCursor::End);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, QStringLiteral("ls"));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("echo from draft\nls")) << "Enter inserts a newline";
  // Time is moved on before the journal is read, so that a delayed mirror of the text has had its
  // chance to run.
  advance(Millis(400));
  harness->settle();
  EXPECT_EQ(journal().state().find(draftOp->id)->textPayload(), QStringLiteral("echo from draft\nls"))
      << "the draft operation mirrors the text";
  EXPECT_GT(s.inputSheet_->sheetHeight(), 0);
  harness->renderToPng(QStringLiteral("screen-input-composer"));

  // The pane may already have received input while the screen opened. Taking the count here lets
  // mid(before) return just what Send adds.
  const int before = static_cast<int>(pane.inputs().size());
  QTest::mouseClick(harness->find<QPushButton>(QStringLiteral("terminal-composer-send")), Qt::LeftButton);
  // The commit runs asynchronously, so the checks below wait until the sheet has closed.
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  // Two separate inputs are expected, in this order: the whole text with its newline inside, then
  // the carriage return that submits it.
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"echo from draft\nls", "\r"}));
  EXPECT_FALSE(s._terminalInputSheetOpen);
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(s.inputSheet_->inputOcclusion().value(), 0.0);
  EXPECT_EQ(s.inputCommit_->draftFor(key), QString()) << "a committed draft is cleared";
  EXPECT_EQ(journal().state().find(draftOp->id)->status, UserOperationStatus::confirmed);
}

TEST_F(TerminalInputRoad, TheComposeChipTakesTheFillOfTheThemeInForce) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  QToolButton* chip = screen->state().inputSheet_->composeChip();
  ASSERT_NE(chip, nullptr);
  SettingsNotifier& settings = container->read(settingsProvider);
  // Light comes first and dark second, so whichever theme the screen starts in, the second round
  // makes the existing chip change its fill.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    (void)testing::start(settings.setDarkMode(dark));
    // The task that stores the setting is not awaited. The theme provider is polled instead,
    // because the chip can take its new fill only once the theme has changed.
    ASSERT_TRUE(advanceUntil([&] { return container->read(appThemeProvider).isDark() == dark; }));
    harness->settle();
    const QImage drawn = chip->grab().toImage();
    // The sample is taken halfway across, in the third pixel row from the bottom, to read the fill
    // near the edge and not whatever is drawn at the centre.
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() - 3);
    // Lightness runs from 0 to 255 and 128 splits it: a light fill of 240 passes with dark false,
    // while the same fill would fail with dark true.
    EXPECT_EQ(middle.lightness() > 128, !dark) << middle.name().toStdString();
  }
}

TEST_F(TerminalInputRoad, ControlShiftEnterOpensTheComposerAndCancelAbandonsItsDraftOperation) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // The shortcut belongs to the screen: it fires while focus is inside it.
  QApplication::setActiveWindow(&harness->window());
  s.stage_->view()->setFocus();
  QTest::keyClick(s.stage_->view(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  harness->settle();
  ASSERT_TRUE(s.inputSheet_->isOpen());
  const auto draftOp = newestDraftOperation(journal());
  ASSERT_TRUE(draftOp.has_value());
  // No time is advanced between typing and Cancel, so the text has to survive as the pane's draft
  // even when the sheet closes right after the last key.
  QTest::keyClicks(harness->find<QPlainTextEdit>(QStringLiteral("terminal-composer-editor")), QStringLiteral("half"));
  QTest::mouseClick(harness->find<QPushButton>(QStringLiteral("terminal-composer-cancel")), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  // The operation and the draft part ways here: the journal entry ends as cancelled, while the
  // typed text stays with the pane for the next opening.
  EXPECT_EQ(journal().state().find(draftOp->id)->status, UserOperationStatus::cancelled);
  EXPECT_EQ(s.inputCommit_->draftFor(s._currentPaneKey()), QStringLiteral("half")) << "closing keeps the draft";
}

TEST_F(TerminalInputRoad, UploadThenTextRecordsItsCompositeOrWithOnlyBlanksJustClosesForAPlainUpload) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString key = s._currentPaneKey();
  // Holds one entry per upload request: an operation id when text is to follow the image, nullopt
  // for an upload on its own.
  std::vector<std::optional<QString>> uploads;
  s.inputSheet_->handleUpload = [&](std::optional<QString> id) { uploads.push_back(id); };

  // The sheet is opened by a direct call, which also creates the draft operation that is looked up
  // and handed to the commit below.
  s.inputSheet_->_showInputDialog();
  s.inputCommit_->_saveCommandDraft(key, QStringLiteral("describe this image"));
  const auto draftOp = newestDraftOperation(journal());
  const auto queued = await(testing::start(s.inputSheet_->_onUploadThenText(
      QStringLiteral("describe this image"), UserOperationSource::modalInput, draftOp->id, key)));
  ASSERT_TRUE(queued.has_value());
  // The result is a queued one and not confirmed, because the text still has to wait for the
  // image.
  EXPECT_EQ(*queued, InputCommitResult::queuedAfterUpload());
  ASSERT_TRUE(advanceUntil([&] { return !uploads.empty(); }));
  ASSERT_TRUE(uploads[0].has_value());
  const UserOperation* composite = journal().state().find(*uploads[0]);
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(composite->status, UserOperationStatus::queued);
  EXPECT_EQ(composite->statusDetail, QStringLiteral("Waiting for image upload"));
  // The composite is a parent with a child operation. The parent is queued and its child is
  // blocked, so the text cannot overtake the upload.
  EXPECT_EQ(journal().uploadThenTextChildForParent(composite->id)->status, UserOperationStatus::blocked);
  EXPECT_EQ(s.inputCommit_->draftFor(key), QString());
  EXPECT_FALSE(s.inputSheet_->isOpen());

  s.inputSheet_->_showInputDialog();
  // Three blanks count as no text. The call still reports confirmed and closes the sheet, but it
  // asks for an upload without an id, so no composite is tied to it.
  const auto blank = await(testing::start(
      s.inputSheet_->_onUploadThenText(QStringLiteral("   "), UserOperationSource::modalInput, "none", key)));
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(*blank, InputCommitResult::confirmed());
  // The count of 2 includes the request from the first half of the test.
  ASSERT_TRUE(advanceUntil([&] { return uploads.size() == 2; }));
  EXPECT_FALSE(uploads[1].has_value()) << "a plain upload";
  EXPECT_FALSE(s.inputSheet_->isOpen());
}

}  // namespace
}  // namespace wendrake
