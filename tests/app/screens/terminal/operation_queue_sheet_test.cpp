// The operation queue sheet's rows: which buttons each status and kind offers, the
// preview and status texts, the files an upload retry reads back, and the sheet
// built from a list (title, count, empty text, buttons per row, the actions reported).
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/terminal/navigation_history_popup.h"
#include "app/screens/terminal/operation_queue_sheet.h"
#include "app/services/uploads/upload_sheet.h"

namespace wendrake {
namespace {

// The id is built from the kind's and the status's names, so a failure message that prints it
// names the table row. Two operations of the same kind and status get the same id; a test that
// tells operations apart by id must vary one of the two, as the sheet test does with failed and
// sending. The status detail is left unset, and tests that need it assign it afterwards.
UserOperation queueOp(UserOperationKind kind, UserOperationStatus status, Json payload = Json::object()) {
  UserOperation op;
  op.id = QStringLiteral("op-") + userOperationKindName(kind) + QLatin1Char('-') + userOperationStatusName(status);
  op.kind = kind;
  op.status = status;
  op.connectionId = QStringLiteral("c1");
  op.payload = std::move(payload);
  return op;
}

TEST(OperationQueueRows, ButtonsFollowTheStatusAndTheKind) {
  using K = UserOperationKind;
  using S = UserOperationStatus;
  // The three flags are filled by position, so reordering the fields of OperationQueueRowActions
  // would change what each row below expects without a compile error.
  struct Row {
    K kind;
    S status;
    OperationQueueRowActions actions;
  };
  // Neither status nor kind decides alone. A failed text may go again but a failed composite may
  // not, and a queued upload has the first flag where queued text has not. The third flag is set
  // only in the failed, uncertain, sentUnconfirmed and blocked rows; work still under way leaves
  // it off.
  const Row rows[] = {
      {K::terminalText, S::sending, {false, false, false}},
      {K::fileUpload, S::sending, {false, true, false}},
      {K::terminalText, S::failed, {true, true, true}},
      // Input of unknown fate may go again; input still queued goes on its own.
      {K::terminalText, S::uncertain, {true, false, true}},
      {K::terminalSubmit, S::sentUnconfirmed, {false, false, true}},
      {K::pastePath, S::queued, {false, true, false}},
      {K::terminalText, S::queued, {false, true, false}},
      {K::fileUpload, S::queued, {true, true, false}},
      {K::voiceCapture, S::blocked, {true, true, true}},
      {K::voiceCapture, S::sending, {false, true, false}},
      {K::terminalSpecialKey, S::accepted, {false, true, false}},
      {K::composite, S::failed, {false, true, true}},
      {K::tmuxSessionMerge, S::blocked, {false, true, true}},
      {K::fileDrop, S::queued, {false, true, false}},
  };
  for (const Row& row : rows) {
    // The payload stays an empty object, so the expected flags have to come from the kind and the
    // status.
    const UserOperation op = queueOp(row.kind, row.status);
    EXPECT_EQ(operationQueueActions(op), row.actions) << op.id.toStdString();
  }
}

// Each row gives a payload with one or more usable values, and the expected text shows which of
// them wins and how it is shaped.
TEST(OperationQueueRows, PreviewTakesTheFirstTextThatIsThere) {
  using K = UserOperationKind;
  using S = UserOperationStatus;
  struct Row {
    K kind;
    Json payload;
    const char* preview;
  };
  // Line breaks in terminal text each become one space and the last one is kept, so "ls\n-la\n"
  // ends in a space, while voice texts are trimmed at both ends. The final transcript wins over
  // the partial one, and 900 ms is shown as 0.9s. For uploads the names win over the destination,
  // and fileCount wins over the list's length: one name with a count of 4 gives 4 - 1 = 3 more. A
  // path is cut to its last part, and with nothing to show the kind's name is used.
  const Row rows[] = {
      {K::terminalText, Json{{"text", "ls\n-la\n"}}, "ls -la "},
      {K::voiceCapture, Json{{"finalText", "  run it  "}, {"partialText", "ru"}}, "run it"},
      {K::voiceCapture, Json{{"partialText", " ru "}}, "ru"},
      {K::voiceCapture, Json{{"audioDurationMs", 900}, {"chunkCount", 2}, {"audioBytes", 800}},
       "Voice 0.9s / 2 chunk(s) / 800 bytes"},
      {K::terminalSpecialKey, Json{{"key", "C-c"}}, "C-c"},
      {K::fileUpload, Json{{"filenames", {"a", "b", "c"}}, {"destination", "/srv"}}, "a +2 file(s)"},
      {K::fileUpload, Json{{"filenames", {"a"}}, {"fileCount", 4}}, "a +3 file(s)"},
      {K::fileUpload, Json{{"filenames", {"only.txt"}}}, "only.txt"},
      {K::fileUpload, Json{{"destination", "/srv/in"}}, "/srv/in"},
      {K::voiceCapture, Json{{"audioPath", "/tmp/asr/rec-1.m4a"}}, "rec-1.m4a"},
      {K::voiceCapture, Json{{"audioPath", "rec-2.m4a"}}, "rec-2.m4a"},
      {K::tmuxPaneCreate, Json::object(), "tmuxPaneCreate"},
      // A value of the wrong type is no text.
      {K::terminalText, Json{{"text", 12}, {"key", "Enter"}}, "Enter"},
  };
  for (const Row& row : rows) {
    // One status serves all rows, so only the kind and the payload can change the text. The
    // payload is printed on failure because several rows share a kind.
    EXPECT_EQ(operationQueuePreview(queueOp(row.kind, S::failed, row.payload)), QString::fromUtf8(row.preview))
        << row.payload.dump();
  }
}

TEST(OperationQueueRows, KindAndStatusLabelsAndColours) {
  using K = UserOperationKind;
  using S = UserOperationStatus;
  EXPECT_EQ(operationQueueKindLabel(K::terminalSubmit), QStringLiteral("Terminal submit"));
  EXPECT_EQ(operationQueueKindLabel(K::pastePath), QStringLiteral("Path paste"));
  // A session rename has no label of its own and is shown as terminal text.
  EXPECT_EQ(operationQueueKindLabel(K::tmuxSessionRename), QStringLiteral("Terminal text"));
  EXPECT_EQ(operationQueueKindGlyph(K::voiceTranscript), Glyph::microphone);
  EXPECT_EQ(operationQueueKindGlyph(K::fileDrop), Glyph::uploadFile);

  EXPECT_EQ(operationQueueStatusLabel(queueOp(K::terminalText, S::sentUnconfirmed)), QStringLiteral("pending"));
  // For a voice capture a known phase takes precedence over the status: this one is sending, yet
  // it reads as recording.
  EXPECT_EQ(operationQueueStatusLabel(queueOp(K::voiceCapture, S::sending, Json{{"phase", "capturingLocal"}})),
            QStringLiteral("recording"));
  EXPECT_EQ(operationQueueStatusLabel(queueOp(K::voiceCapture, S::queued, Json{{"phase", "transcribingSavedAudio"}})),
            QStringLiteral("transcribing"));
  EXPECT_EQ(operationQueueStatusLabel(queueOp(K::voiceCapture, S::failed, Json{{"phase", "somethingNew"}})),
            QStringLiteral("failed"))
      << "an unknown phase falls back to the status";
  EXPECT_EQ(operationQueueStatusLabel(queueOp(K::terminalText, S::queued, Json{{"phase", "capturing"}})),
            QStringLiteral("queued"))
      << "only voice captures read the phase";

  // The caller passes in the accent colour, and a status without a colour of its own, such as
  // queued, gets it back unchanged.
  const QColor primary(0x22, 0xD3, 0xEE);
  // fromRgba keeps the constant's alpha, which the QColor constructor taking a QRgb ignores; the
  // comparison covers alpha as well.
  EXPECT_EQ(operationQueueStatusColor(S::failed, primary), QColor::fromRgba(kQueueFailedColor));
  EXPECT_EQ(operationQueueStatusColor(S::uncertain, primary), QColor::fromRgba(kQueueWarningColor));
  EXPECT_EQ(operationQueueStatusColor(S::queued, primary), primary);
}

// The card of a background upload: its progress, a broken link it retries, what it
// waits for, and a stop that offers Retry; nothing once it ended.
TEST(OperationQueueRows, TheBackgroundUploadCardSaysHowFarAndWhatHappened) {
  const Json names = Json::array({"big.bin", "small.txt"});
  // Sizes on the card are counted in units of 1024 * 1024 though they are labelled MB. 9 * mib is
  // 9437184 bytes and reads 9.0 MB; in units of a million it would read 9.4.
  const qint64 mib = 1024 * 1024;
  // The payload and the status detail are separate inputs because the card takes its line from
  // either, depending on the state. An empty card means that no card is shown at all.
  struct Row {
    const char* what;
    UserOperationStatus status;
    Json payload;
    std::optional<QString> detail;
    std::optional<UploadCardText> card;
  };
  const QString title = QStringLiteral("big.bin (+1)");
  // While sending, the line is computed from the byte counts, 9 of 20 giving 45%, unless
  // retryDetail holds a text, which then replaces it. A null retryDetail counts as absent, so the
  // progress returns at 10 of 20, 50%. Queued and blocked uploads show the status detail word for
  // word. The title counts the files after the first, so two names give (+1) and a single name
  // gets no suffix. The last flag is true only for the blocked upload.
  const std::vector<Row> rows = {
      {"sending", UserOperationStatus::sending, Json{{"filenames", names}, {"totalBytes", 20 * mib}, {"uploadedBytes", 9 * mib}},
       std::nullopt, UploadCardText{title, QStringLiteral("Uploading \u00B7 45% \u00B7 9.0 MB / 20.0 MB"), false}},
      {"retrying", UserOperationStatus::sending,
       Json{{"filenames", names}, {"totalBytes", 20 * mib}, {"uploadedBytes", 8 * mib},
            {"retryDetail", "Connection lost at 8.0 MB; retrying"}},
       std::nullopt, UploadCardText{title, QStringLiteral("Connection lost at 8.0 MB; retrying"), false}},
      {"resumed: the detail is null again", UserOperationStatus::sending,
       Json{{"filenames", names}, {"totalBytes", 20 * mib}, {"uploadedBytes", 10 * mib}, {"retryDetail", nullptr}},
       std::nullopt, UploadCardText{title, QStringLiteral("Uploading \u00B7 50% \u00B7 10.0 MB / 20.0 MB"), false}},
      {"waiting for its channel", UserOperationStatus::queued, Json{{"filenames", names}},
       QStringLiteral("Waiting for daemon upload channel"),
       UploadCardText{title, QStringLiteral("Waiting for daemon upload channel"), false}},
      {"blocked", UserOperationStatus::blocked, Json{{"filenames", Json::array({"big.bin"})}},
       QStringLiteral("Upload blocked at big.bin: No space left on device (os error 28)"),
       UploadCardText{QStringLiteral("big.bin"), QStringLiteral("Upload blocked at big.bin: No space left on device (os error 28)"),
                      true}},
      {"confirmed", UserOperationStatus::confirmed, Json{{"filenames", names}}, std::nullopt, std::nullopt},
      {"cancelled", UserOperationStatus::cancelled, Json{{"filenames", names}}, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    UserOperation op = queueOp(UserOperationKind::fileUpload, row.status, row.payload);
    op.statusDetail = row.detail;
    EXPECT_EQ(uploadCardText(op), row.card) << row.what;
  }
  // Another kind gets no card, even in a status that would give an upload one.
  EXPECT_EQ(uploadCardText(queueOp(UserOperationKind::fileDrop, UserOperationStatus::sending)), std::nullopt);
}

TEST(OperationQueueRows, UploadFilesWithoutTheirNamesOrPathsAreSkipped) {
  // Of the six outbox entries two survive: the others have an empty name, no path, a number for a
  // name, or are no object at all. Of the two uploaded files the second is dropped because it has
  // no remotePath.
  const Json payload{
      {"outboxFiles",
       {Json{{"name", "a.png"}, {"path", "/tmp/o/a.png"}, {"size", 10}}, Json{{"name", "b.png"}, {"path", "/tmp/o/b.png"}},
        Json{{"name", ""}, {"path", "/tmp/o/c"}}, Json{{"name", "d"}}, Json{{"name", 3}, {"path", "/x"}}, Json("e")}},
      {"uploadedFiles",
       {Json{{"name", "a.png"}, {"localPath", "/tmp/o/a.png"}, {"remotePath", "/srv/a.png"}, {"size", 10}},
        Json{{"name", "b.png"}, {"localPath", "/tmp/o/b.png"}}}},
  };
  const UserOperation op = queueOp(UserOperationKind::fileUpload, UserOperationStatus::failed, payload);
  const QList<UploadSheetSeedFile> seeds = uploadSeedFilesFromOperation(op);
  // This has to stop the test on a wrong size, since the next lines index into the list.
  ASSERT_EQ(seeds.size(), 2);
  EXPECT_EQ(seeds[0], (UploadSheetSeedFile{QStringLiteral("a.png"), 10, QStringLiteral("/tmp/o/a.png")}));
  EXPECT_EQ(seeds[1].size, 0) << "a missing size counts as 0";
  const QList<UploadSheetCompletedFile> done = completedUploadFilesFromOperation(op);
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0].remotePath, QStringLiteral("/srv/a.png"));
  // A value that is no list gives an empty result instead of an exception from the JSON access.
  EXPECT_TRUE(uploadSeedFilesFromOperation(queueOp(UserOperationKind::fileUpload, UserOperationStatus::failed,
                                                   Json{{"outboxFiles", "not a list"}}))
                  .isEmpty());
}

TEST(OperationQueueSheetWidget, ShowsTheTitleTheCountAndTheButtonsAndReportsTheAction) {
  // The callbacks below hold these vectors by reference, so they are declared before the sheet and
  // outlive it.
  std::vector<QString> retried;
  std::vector<QString> hidden;
  std::vector<QString> copied;
  OperationQueueSheetInputs inputs;
  inputs.allConnectionOperations = true;
  inputs.style = {QColor(0x22, 0xD3, 0xEE), Qt::white, Qt::gray, Qt::black, Qt::darkGray, true};
  inputs.onRetry = [&](const UserOperation& op) { retried.push_back(op.id); };
  inputs.onHide = [&](const UserOperation& op) { hidden.push_back(op.id); };
  inputs.onCopyPreview = [&](const QString& text) { copied.push_back(text); };
  OperationQueueSheet sheet(inputs);
  sheet.resize(420, 500);
  sheet.show();
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("queue-title"))->text(), QStringLiteral("Connection Operations"));
  // No operations have been set yet, so a new sheet starts with the empty text. The pointer is
  // checked first because the next line reads through it.
  ASSERT_NE(sheet.findChild<QLabel*>(QStringLiteral("queue-empty")), nullptr);
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("queue-empty"))->text(), QStringLiteral("No pending operations"));

  UserOperation failed = queueOp(UserOperationKind::terminalText, UserOperationStatus::failed, Json{{"text", "make"}});
  // Only this operation gets a detail; the other row proves that the detail widget is left out,
  // not shown blank.
  failed.statusDetail = QStringLiteral("Could not queue this input");
  const UserOperation sending = queueOp(UserOperationKind::terminalText, UserOperationStatus::sending, Json{{"text", "ls"}});
  sheet.setOperations({failed, sending});
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("queue-count"))->text(), QStringLiteral("2"));
  // findChild also finds hidden children, and no event loop runs between the two calls. The old
  // label must therefore have left the object tree by the time setOperations returns; hiding it
  // would not do.
  EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("queue-empty")), nullptr);
  // These pointers belong to the rows of the current list and must not be used after the next
  // setOperations, which may replace the rows.
  const QList<QWidget*> rows = sheet.findChildren<QWidget*>(QStringLiteral("queue-row"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->property("operationId").toString(), failed.id) << "in the order given";
  // The counts match the actions table: a failed text has all three flags, a sending text none.
  EXPECT_EQ(rows[0]->findChildren<QToolButton*>().size(), 3);
  EXPECT_TRUE(rows[1]->findChildren<QToolButton*>().isEmpty()) << "a sending text offers nothing";
  EXPECT_NE(rows[0]->findChild<QWidget*>(QStringLiteral("queue-detail")), nullptr);
  EXPECT_EQ(rows[1]->findChild<QWidget*>(QStringLiteral("queue-detail")), nullptr);

  // click() runs the callback before it returns, so the vectors can be read straight away. The row
  // has to stay in place after Retry, since Hide is clicked on the same one: reporting an action
  // does not change the list.
  rows[0]->findChild<QToolButton*>(QStringLiteral("queue-retry"))->click();
  rows[0]->findChild<QToolButton*>(QStringLiteral("queue-hide"))->click();
  EXPECT_EQ(retried, std::vector<QString>{failed.id});
  EXPECT_EQ(hidden, std::vector<QString>{failed.id});
  // A right click on the preview hands over the preview text, "make", and not the operation.
  QTest::mouseClick(rows[0]->findChild<QWidget*>(QStringLiteral("queue-preview")), Qt::RightButton);
  EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("make")});

  sheet.setOperations({sending});
  EXPECT_EQ(sheet.findChildren<QWidget*>(QStringLiteral("queue-row")).size(), 1) << "a row that left is gone";
}

TEST(NavigationHistoryPlacement, UnderTheButtonWithinTheOverlayMargins) {
  struct Row {
    QRect anchor;
    QSize overlay;
    int content;
    QRect expected;
  };
  // The numbers come from a margin of 12, a gap of 6 and a greatest size of 360 by 620. The first
  // row has y = 10 + 30 + 6 = 46; the narrow overlay has width 280 - 2 * 12 = 256; near the right
  // edge x = 900 - 12 - 360 = 528. The lower limit for y reserves the full 620 whatever the
  // content: in the 800 high overlay it is 800 - 12 - 620 = 168, so content of 200 also starts
  // there. With a height of 560 nothing is left to reserve and y ends at the top margin, 12.
  const Row rows[] = {
      // Under the button's left edge, 6 below it, the widest the overlay allows.
      {QRect(100, 10, 40, 30), QSize(900, 800), 300, QRect(100, 46, 360, 300)},
      // A narrow overlay: as wide as the overlay less its margins, inside it.
      {QRect(100, 10, 40, 30), QSize(280, 800), 300, QRect(12, 46, 256, 300)},
      // A button near the right edge: the panel moves left to stay inside.
      {QRect(860, 10, 30, 30), QSize(900, 800), 300, QRect(528, 46, 360, 300)},
      // The room under the button is short: the panel sits above the bottom margin.
      {QRect(100, 10, 40, 30), QSize(900, 560), 458, QRect(100, 12, 360, 458)},
      {QRect(100, 500, 40, 30), QSize(900, 800), 200, QRect(100, 168, 360, 200)},
      // Content taller than the room is cut to it (620 at most).
      {QRect(0, 0, 40, 30), QSize(900, 2000), 900, QRect(12, 36, 360, 620)},
  };
  for (const Row& row : rows) {
    // The message prints the anchor's corner and the overlay's size, which together identify the
    // row.
    EXPECT_EQ(NavigationHistoryPopup::placement(row.anchor, row.overlay, row.content), row.expected)
        << row.anchor.x() << "," << row.anchor.y() << " in " << row.overlay.width() << "x" << row.overlay.height();
  }
}

}  // namespace
}  // namespace wendrake
