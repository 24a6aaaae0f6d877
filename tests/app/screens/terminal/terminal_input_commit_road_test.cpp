// The commit path end to end: the screen over the real providers, the session
// service and the test daemon on loopback, on a fake clock.
#include <QTest>

#include "app/providers/asr_provider.h"
#include "app/providers/pane_input_commit_intent_provider.h"
#include "app/services/voice/asr_notifier.h"
#include "tests/app/screens/terminal/terminal_input_road_fixture.h"

namespace wendrake {
namespace {

using testing::TerminalInputRoad;

// Drives the commit object of an opened terminal screen and compares three records of the outcome:
// the returned result, the texts that arrived, and the operations left in the journal. Nothing
// moves by itself on the fake clock, so each coroutine is started and then carried on by await or
// advanceUntil. pane.inputs() holds what the pane got, while inputsReceived() also counts messages
// the daemon rejected, so the choice between them matters. Both lists keep growing during a test,
// which is why the checks note the size beforehand and compare only the tail.
const UserOperation* findOperation(OperationJournalNotifier& j, const QString& id) { return j.state().find(id); }

// The rows share one screen, daemon and journal, so their order is part of the test. The block set
// by "take-over" is lifted by the arrange step of "pane gone", the rejecting acks of "uncertain"
// are reset by "error", and "queued" stops the daemon, which would leave any later row without a
// link.
TEST_F(TerminalInputRoad, EveryCommitOutcomeHasItsResultAndARefusedCommitKeepsItsTextAsTheDraft) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  TerminalInputCommit& commit = *s.inputCommit_;
  const QString key = s._currentPaneKey();
  ASSERT_EQ(key, QStringLiteral("c1:main:%1"));
  // Used by two rows: "confirmed" commits through this intent, then "repeated intent" commits
  // through it again and must send nothing.
  const QString firstIntent = journal().acceptTerminalDraft("c1", QStringLiteral("%1"), key, QString()).id;

  // options and arrange are functions because they must run when the loop reaches their row. Run
  // while the table is being built, daemon.stop() would hit the earlier rows too.
  struct Row {
    const char* name;
    QString text;
    bool pressEnter;
    std::function<InputCommitOptions()> options;
    std::function<void()> arrange;
    InputCommitResult expected;
    QStringList sent;  // what the pane receives
    bool keepsDraft;
  };
  // The inner lambda copies id, since it is called long after this call has returned and its
  // parameter is gone.
  const auto withIntent = [&](QString id) {
    return [id] {
      InputCommitOptions o;
      o.inputIntentId = id;
      return o;
    };
  };
  const auto plain = [] { return InputCommitOptions{}; };
  const QString emptyIntent = journal().acceptTerminalDraft("c1", QStringLiteral("%1"), key, QString()).id;
  const QString dash = QStringLiteral(" \u2014 ");
  std::vector<Row> rows = {
      {"noop", "", false, withIntent(emptyIntent), [] {}, InputCommitResult::noop(), {}, false},
      {"take-over", "rm -rf build", true, plain, [&] { s._desktopTakeoverBlockedPaneId = QStringLiteral("%1"); },
       InputCommitResult::failed("Press Esc to take control before sending text"), {}, true},
      {"pane gone", "make", true,
       [] {
         // %9 is not among the panes of the tree. The commit is refused before anything is
         // journalled, which the statusOf("make") check below relies on.
         InputCommitOptions o;
         o.targetPaneId = QStringLiteral("%9");
         return o;
       },
       [&] { s._desktopTakeoverBlockedPaneId.reset(); },
       InputCommitResult::failed("That pane is gone" + dash + "%9 is no longer open"), {}, true},
      {"confirmed", "echo one", true, withIntent(firstIntent), [] {}, InputCommitResult::confirmed(),
       {"echo one", "\r"}, false},
      // A repeat answers from the journal before anything else happens, the draft included.
      {"repeated intent", "echo one", true, withIntent(firstIntent), [] {}, InputCommitResult::confirmed(), {},
       true},
      {"uncertain", "echo two", false, plain,
       [&] { daemon.setInputAcks(peers::DaemonInputAckScript{.kind = QStringLiteral("rejected")}); },
       InputCommitResult::uncertain(), {}, false},
      {"error", "boom", false, plain,
       [&] {
         // Restores the default acks first, so the failure of this row comes from the raised error
         // and not from the rejection set up by the row before. raiseOn is compared with the whole
         // text of a send, so only "boom" itself raises.
         daemon.setInputAcks(peers::DaemonInputAckScript{});
         raiseOn = QStringLiteral("boom");
       },
       InputCommitResult::failed("daemon link broke mid-send"), {}, true},
      {"queued", "echo three", false, plain, [&] { daemon.stop(); }, InputCommitResult::queued(), {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    // Puts the text in the draft beforehand, so the check after the commit can tell a draft that
    // was cleared from one that was kept.
    if (!row.text.isEmpty()) commit._saveCommandDraft(key, row.text);
    // Only inputs past this index belong to the row. After "confirmed" the pane holds "echo one"
    // and "\r", so "repeated intent" starts at 2 and its tail must be empty.
    const int writtenBefore = static_cast<int>(pane.inputs().size());
    const auto result = await(testing::start(commit._commitTerminalInput(row.text, key, row.pressEnter, row.options())));
    // await gives back an empty optional when the commit has not finished within its steps, so
    // this has to stop the test before the result is dereferenced.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status, row.expected.status) << result->message.toStdString();
    EXPECT_EQ(result->message, row.expected.message);
    EXPECT_EQ(result->messageKey, row.expected.messageKey);
    EXPECT_EQ(pane.inputs().mid(writtenBefore), row.sent);
    EXPECT_EQ(commit.draftFor(key), row.keepsDraft ? row.text : QString());
    commit._saveCommandDraft(key, QString());
  }
  // Committing the empty text sent nothing to the pane, yet its intent is closed as confirmed and
  // does not stay open in the journal.
  EXPECT_EQ(findOperation(journal(), emptyIntent)->status, UserOperationStatus::confirmed);
  EXPECT_EQ(findOperation(journal(), firstIntent)->status, UserOperationStatus::confirmed);
  // Finds the first operation with this text, passing over composite ones so that they cannot
  // answer for the send itself. An empty optional means nothing was journalled, and it also fails
  // a comparison with a concrete status.
  const auto statusOf = [&](const QString& text) {
    for (const UserOperation& op : journal().state().operations)
      if (op.textPayload() == text && op.kind != UserOperationKind::composite) return std::optional(op.status);
    return std::optional<UserOperationStatus>();
  };
  EXPECT_FALSE(statusOf("rm -rf build")) << "a refused commit journals nothing";
  EXPECT_FALSE(statusOf("make"));
  EXPECT_EQ(statusOf("echo one"), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf("echo two"), UserOperationStatus::uncertain);
  EXPECT_EQ(statusOf("boom"), UserOperationStatus::failed);
  const auto queued = statusOf("echo three");
  ASSERT_TRUE(queued);
  // The caller was told "queued", but with the daemon stopped the journal may record the text
  // either as still waiting or as sent without an answer; both are accepted.
  EXPECT_TRUE(*queued == UserOperationStatus::queued || *queued == UserOperationStatus::sentUnconfirmed);
}

// Every row asks for Enter, and the delivery decides whether a separate "\r" is still needed.
// Pasted "ls\n" goes out as one input because its line feed already submits, while the line form
// splits the same text into "ls" and "\r".
TEST_F(TerminalInputRoad, TheSendPrimitivePastesOrTypesLineByLineAndADroppedLineSendsNothingAfterIt) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalInputCommit& commit = *screen->state().inputCommit_;
  struct Row {
    const char* name;
    QString text;
    bool paste;
    QString ackKind;
    QStringList received;
    bool sent;
  };
  const std::vector<Row> rows = {
      {"CR LF pasted as LF, then Enter", "a\r\nb", true, "written", {"a\nb", "\r"}, true},
      {"a trailing LF counts as Enter", "ls\n", true, "written", {"ls\n"}, true},
      {"line form", "ls\n", false, "written", {"ls", "\r"}, true},
      {"Enter alone", "", true, "written", {"\r"}, true},
      {"a dropped line ends the delivery", "cd /tmp\nrm -rf *", false, "rejected", {"cd /tmp"}, false},
      {"a dropped paste sends no Enter", "make install", true, "rejected", {"make install"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    daemon.setInputAcks(peers::DaemonInputAckScript{.kind = row.ackKind});
    // Counts messages received, not texts written: a rejected line never shows in pane.inputs(),
    // but here it must be seen to have arrived, with nothing following it.
    const int before = static_cast<int>(inputsReceived().size());
    const auto sent = await(testing::start(commit._sendMultilineText(row.text, true, QStringLiteral("%1"), row.paste)));
    ASSERT_TRUE(sent.has_value());
    // The returned flag is how a caller learns of the drop. With "cd /tmp\nrm -rf *" the first
    // line is rejected, so the result is false and the second line, which would have run in the
    // wrong folder, is never sent.
    EXPECT_EQ(*sent, row.sent);
    EXPECT_EQ(inputsReceived().mid(before), row.received);
  }
}

TEST_F(TerminalInputRoad, InputBehindAnUploadWaitsInOneBufferThenFollowsTheQuotedPaths) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  TerminalInputCommit& commit = *s.inputCommit_;
  const QString key = s._currentPaneKey();
  // Accepting the upload for this pane and key is enough to raise the barrier; no transfer has to
  // be running.
  const QString upload =
      journal().acceptFileUpload("c1", "/srv", {"a b.png"}, Json::array(), QStringLiteral("%1"), key, {}, 10).id;

  const int before = static_cast<int>(inputsReceived().size());
  const auto deferred = await(testing::start(commit._commitTerminalInput(QStringLiteral("ls"), key, true)));
  ASSERT_TRUE(deferred.has_value());
  EXPECT_EQ(*deferred, InputCommitResult::queuedAfterUpload());
  // Joins the buffer that the commit above created. The commit added two events, the text and a
  // submit, so the Tab becomes the third.
  EXPECT_TRUE(s._bufferInputBehindBarrier(PaneInputEvent::specialKey(QStringLiteral("Tab")), QStringLiteral("%1"), key));
  EXPECT_FALSE(s._bufferInputBehindBarrier(PaneInputEvent::literalText("x"), QStringLiteral("%2"), key))
      << "another pane's input does not wait";
  const auto buffer = journal().heldInputBufferForBarrier(upload);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(PaneInputEvent::listFromJson(buffer->payload["events"]),
            (std::vector<PaneInputEvent>{PaneInputEvent::literalText("ls"), PaneInputEvent::submit(),
                                         PaneInputEvent::specialKey("Tab")}));
  EXPECT_EQ(inputsReceived().size(), before) << "nothing reaches the pane yet";

  // The first and third paths survive; each is put in single quotes and followed by a space, so
  // the shell takes the blank and "$(reboot)" literally and the held "ls" does not run into the
  // last path. The paths arrive as a single input ahead of the held events.
  const auto done = testing::start(commit._sendUploadDependentTerminalInputs(
      upload, {"/srv/a b.png", "  ", "/srv/x;$(reboot)", "/srv/evil\rname"}));
  ASSERT_TRUE(advanceUntil([&] { return *done; }));
  const QStringList received = inputsReceived().mid(before);
  // The paths, "ls", Enter and Tab make four. This is an ASSERT because the indexes below would
  // otherwise run past the end of the list.
  ASSERT_GE(received.size(), 4);
  EXPECT_EQ(received[0], QStringLiteral("'/srv/a b.png' '/srv/x;$(reboot)' "))
      << "quoted, the blank and the control-character path dropped";
  EXPECT_EQ(received[1], QStringLiteral("ls"));
  EXPECT_EQ(received[2], QStringLiteral("\r"));
  // Looked up again by id, as buffer is a copy taken before the delivery.
  EXPECT_EQ(journal().state().find(buffer->id)->status, UserOperationStatus::confirmed);
}

TEST_F(TerminalInputRoad, AnUploadIsABarrierFor120SecondsAfterItsLastUpdateAndOneWithoutPathsBlocksItsInputs) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  TerminalInputCommit& commit = *s.inputCommit_;
  const QString key = s._currentPaneKey();

  const QString stale =
      journal().acceptFileUpload("c1", "/srv", {"b.png"}, Json::array(), QStringLiteral("%1"), key, {}, 10).id;
  ASSERT_TRUE(s._bufferInputBehindBarrier(PaneInputEvent::literalText("pwd"), QStringLiteral("%1"), key));
  // Neither path is usable: one is empty, the other has a control character. The hex escape ends
  // after 01 only because "n" is not a hex digit; a name beginning with a to f would be swallowed
  // into it.
  const auto none = testing::start(commit._sendUploadDependentTerminalInputs(stale, {"", "/srv/bad\x01name"}));
  ASSERT_TRUE(advanceUntil([&] { return *none; }));
  const auto buffer = journal().heldInputBufferForBarrier(stale);
  ASSERT_TRUE(buffer.has_value());
  // The held "pwd" is not sent on without its paths. It stays in the journal as blocked, with the
  // reason in the detail.
  EXPECT_EQ(buffer->status, UserOperationStatus::blocked);
  EXPECT_EQ(buffer->statusDetail, QStringLiteral("Upload finished without remote paths"));

  // Takes the first upload out of the way, so that the barrier looked up below is the second one.
  journal().cancel(stale);
  const QString upload =
      journal().acceptFileUpload("c1", "/srv", {"c.png"}, Json::array(), QStringLiteral("%1"), key, {}, 10).id;
  journal().markSending(upload);  // an upload in progress; the stall pass leaves it alone for 180 s
  // Marking the upload as sending was its last update, so the limit counts from there. The two
  // checks sit on either side of it: 120 s still counts as within, 121 s does not.
  advance(Millis(120'000), Millis(2'000));
  EXPECT_EQ(commit._activeInputBarrierForPane(QStringLiteral("%1"), key)->id, upload) << "at 120 s it still holds";
  advance(Millis(1'000));
  EXPECT_FALSE(commit._activeInputBarrierForPane(QStringLiteral("%1"), key)) << "at 121 s it no longer does";
  const int before = static_cast<int>(pane.inputs().size());
  // The upload was never finished or cancelled, so only its age lets this commit through. While
  // the barrier held, the same call would have returned queuedAfterUpload.
  const auto result = await(testing::start(commit._commitTerminalInput(QStringLiteral("date"), key, true)));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, InputCommitStatus::confirmed);
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"date", "\r"}));
}

TEST_F(TerminalInputRoad, ADictatedCommitWhileRecordingWaitsForItsTranscriptAndIsDeliveredOnce) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString key = s._currentPaneKey();
  const QString intent = journal().acceptTerminalDraft("c1", QStringLiteral("%1"), key, QString()).id;
  AsrNotifier& asr = container->read(asrProvider);
  asr.beginCapture(UserOperationSource::asrDialog, intent, std::nullopt);

  const int before = static_cast<int>(pane.inputs().size());
  // The text is empty because the words are not known yet. The commit returns "queued" at once and
  // leaves a pending submit operation that the transcript will fill in.
  const auto result = await(testing::start(s.inputCommit_->_commitTerminalInputAfterAsrFinalization(
      QString(), intent, {}, key, true, UserOperationSource::asrDialog, QStringLiteral("%1"))));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, InputCommitResult::queued());
  ASSERT_TRUE(asr.state().pendingSubmitOperationId);
  // Copied before the transcript arrives, because the recognizer's state moves on with the
  // delivery and the operation must still be found afterwards.
  const QString submit = *asr.state().pendingSubmitOperationId;
  advance(Millis(500));
  EXPECT_EQ(pane.inputs().size(), before) << "nothing before the transcript";

  asr.receiveFinalTranscript(QStringLiteral("git status"));
  ASSERT_TRUE(advanceUntil([&] { return pane.inputs().size() >= before + 2; }));
  // The wait above ends as soon as two inputs are there. Another half second gives a second
  // delivery time to appear, and it would then lengthen the compared tail.
  advance(Millis(500));
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"git status", "\r"}));
  const UserOperation* op = journal().state().find(submit);
  ASSERT_NE(op, nullptr);
  EXPECT_TRUE(op->status == UserOperationStatus::confirmed || op->status == UserOperationStatus::sentUnconfirmed);
  EXPECT_EQ(asr.state().submission, SubmissionState::delivered);
}

TEST_F(TerminalInputRoad, ACommitIntentFromElsewhereIsTakenOnceAndCommittedIntoTheShownPane) {
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  const int before = static_cast<int>(pane.inputs().size());
  // The test makes no commit call itself: the open screen notices the request in the provider and
  // commits it. Clearing the provider afterwards is what keeps the same request from being taken
  // twice.
  container->read(paneInputCommitIntentProvider).request(QStringLiteral("uptime"), true);
  ASSERT_TRUE(advanceUntil([&] { return pane.inputs().size() >= before + 2; }));
  EXPECT_EQ(pane.inputs().mid(before), (QStringList{"uptime", "\r"}));
  EXPECT_EQ(container->state(paneInputCommitIntentProvider), nullptr) << "the screen cleared the intent";
}

}  // namespace
}  // namespace wendrake
