/*
 * Checks the journal rules by which one operation affects another: later input superseding older,
 * text waiting for its upload, pane input held back, a single claim on a voice submit, and the
 * lookups that tie them together. Operations are made through the accept calls, moved on by status
 * calls and then read again by id, because the returned objects are snapshots. The fake clock
 * spaces creation times, and the count of committed disk writes shows when a call changed nothing.
 */
#include <gtest/gtest.h>

#include "tests/app/services/operations/operation_journal_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using testing::JournalFixture;

const QString kRulesConn = QStringLiteral("c1");
const QString kRulesP1 = QStringLiteral("%1");
// Has the same form as the key commitRulesText builds, so "c1" and "%1" give "c1:main:%1" in both
// places. Commits and drafts would not count as the same pane if the two forms drifted apart.
const QString kRulesK1 = QStringLiteral("c1:main:%1");

// Accepts a text for the pane; the optional intent is the id of the draft or input intent that
// this text fulfils.
UserOperation commitRulesText(OperationJournalNotifier& j, const QString& pane, const std::optional<QString>& intent = {}) {
  TerminalTextOptions options;
  options.inputIntentId = intent;
  return j.acceptTerminalText(kRulesConn, pane, kRulesConn + QStringLiteral(":main:") + pane, true,
                              UserOperationSource::modalInput, QStringLiteral("echo hi"), options);
}

// A commit cancels older intents of its own pane that hold no words: empty drafts and captures
// without a final text. Written drafts, other panes and the commit's own intent are left as they
// are.
TEST(OperationJournalRulesTest, CommitSupersedesOlderEmptyIntentsOfItsPane) {
  JournalFixture f;
  auto& j = f.journal();
  const auto emptyDraft = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QString());
  // Text made only of spaces counts as empty.
  const auto blankDraft = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QStringLiteral("   "));
  const auto writtenDraft = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QStringLiteral("half a line"));
  const auto otherPane = j.acceptTerminalDraft(kRulesConn, QStringLiteral("%2"), QStringLiteral("c1:main:%2"), QString());
  // As empty as the first draft, but spared because the commit below names it as its intent.
  const auto fulfilled = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QString());
  // This capture carries the intent id "vi". The result lists that id next to the operation's own,
  // so a caller learns about both.
  const auto dictation = j.acceptVoiceCapture(QStringLiteral("/a.wav"), kRulesConn, std::nullopt, QStringLiteral("vi"), kRulesP1,
                                              kRulesK1, UserOperationSource::asrQuick);
  // Being in progress does not protect a capture that has no final text yet.
  j.markSending(dictation.id);
  const auto heard = j.acceptVoiceCapture(QStringLiteral("/b.wav"), kRulesConn, std::nullopt, std::nullopt, kRulesP1, kRulesK1,
                                          UserOperationSource::asrQuick);
  // The final text is what spares this capture; without it, it would be cancelled like the other
  // one.
  j.updatePayload(heard.id, Json{{"finalText", "make test"}});
  f.clock().advance(1ms);
  const auto commit = commitRulesText(j, kRulesP1, fulfilled.id);

  const QStringList superseded = j.supersedeOlderInputIntents(kRulesConn, kRulesP1, kRulesK1, commit.id);
  // Compared as sets, so the order of the returned ids is left open.
  EXPECT_EQ(QSet<QString>(superseded.begin(), superseded.end()),
            (QSet<QString>{emptyDraft.id, blankDraft.id, dictation.id, QStringLiteral("vi")}));
  struct Expect {
    QString id;
    UserOperationStatus status;
  } expectations[] = {
      {emptyDraft.id, UserOperationStatus::cancelled}, {blankDraft.id, UserOperationStatus::cancelled},
      {writtenDraft.id, UserOperationStatus::draft},   {otherPane.id, UserOperationStatus::draft},
      {fulfilled.id, UserOperationStatus::draft},      {dictation.id, UserOperationStatus::cancelled},
      {heard.id, UserOperationStatus::accepted},
  };
  for (const auto& e : expectations) EXPECT_EQ(f.status(e.id).status, e.status) << e.id.toStdString();
  // The cancelled draft records in its payload which commit replaced it.
  EXPECT_EQ(json::readQString(f.status(emptyDraft.id).payload, "supersededBy"), commit.id);
  // An unknown commit id supersedes nothing and gives an empty list.
  EXPECT_TRUE(j.supersedeOlderInputIntents(kRulesConn, kRulesP1, kRulesK1, QStringLiteral("unknown")).isEmpty());
}

TEST(OperationJournalRulesTest, SameMicrosecondIsEligibleOneLaterIsNot) {
  JournalFixture f;
  auto& j = f.journal();
  const auto sameTime = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QString());
  const auto commit = commitRulesText(j, kRulesP1);
  // Puts the next draft one microsecond after the commit, the smallest step that makes it newer
  // and so out of the commit's reach.
  f.clock().advanceMicros(1);
  const auto later = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QString());
  // Made in the same microsecond of the clock, the draft still gets the earlier stamp:
  // creation stamps only grow, so a retry can put inputs back in the order they were made.
  ASSERT_LT(sameTime.createdAt, commit.createdAt);
  ASSERT_LT(commit.createdAt, later.createdAt);
  EXPECT_EQ(j.supersedeOlderInputIntents(kRulesConn, kRulesP1, kRulesK1, commit.id), QStringList{sameTime.id});
  EXPECT_EQ(f.status(later.id).status, UserOperationStatus::draft);
}

// Three limits are checked: the older item has to be terminal input, it has to belong to the same
// pane, and the confirmed operation has to be terminal input itself.
TEST(OperationJournalRulesTest, ConfirmedInputSupersedesOlderUncertainTerminalInputOnly) {
  JournalFixture f;
  auto& j = f.journal();
  const auto text = commitRulesText(j, kRulesP1);
  j.markUncertain(text.id, QStringLiteral("x"));
  // Uncertain and on the same pane, but an upload is not terminal input and so keeps its status.
  const auto upload = j.acceptFileUpload(kRulesConn, QStringLiteral("/tmp"), {}, Json::array(), kRulesP1, kRulesK1, std::nullopt, 0);
  j.markUncertain(upload.id, QStringLiteral("x"));
  const auto otherPane = commitRulesText(j, QStringLiteral("%2"));
  j.markSentUnconfirmed(otherPane.id);
  f.clock().advance(1ms);
  const auto key = j.acceptTerminalSpecialKey(kRulesConn, QStringLiteral("Enter"), kRulesP1, kRulesK1);
  j.markConfirmed(key.id);

  // That the text is still returned here shows that markConfirmed alone did not cancel it;
  // superseding is a separate call made after the confirmation.
  EXPECT_EQ(j.supersedeOlderUncertainItems(key.id), QStringList{text.id});
  EXPECT_EQ(f.status(text.id).status, UserOperationStatus::cancelled);
  EXPECT_EQ(f.status(text.id).statusDetail, QStringLiteral("Superseded by a later confirmed operation"));
  EXPECT_EQ(f.status(upload.id).status, UserOperationStatus::uncertain);
  EXPECT_EQ(f.status(otherPane.id).status, UserOperationStatus::sentUnconfirmed);

  // A confirmed file drop supersedes nothing, even though the upload above is still uncertain.
  const auto drop = j.acceptFileDrop(QStringLiteral("b"), kRulesConn, QStringLiteral("/in"), {}, Json::array(),
                                     QStringLiteral("s"), QStringLiteral("S"), 0);
  j.markConfirmed(drop.id);
  EXPECT_TRUE(j.supersedeOlderUncertainItems(drop.id).isEmpty());
}

TEST(OperationJournalRulesTest, UploadThenTypeWaitsForItsUpload) {
  JournalFixture f;
  auto& j = f.journal();
  const auto intent = j.acceptTerminalDraft(kRulesConn, kRulesP1, kRulesK1, QStringLiteral("see {image}"));
  // One call does three things: it makes the composite parent, makes a blocked pastePath child
  // that holds the text until the upload is done, and confirms the draft it came from.
  const auto composite = j.acceptUploadThenTerminalInput(kRulesConn, intent.id, kRulesP1, kRulesK1, UserOperationSource::modalInput,
                                                         QStringLiteral("see {image}"));
  EXPECT_EQ(composite.kind, UserOperationKind::composite);
  EXPECT_EQ(f.status(intent.id).status, UserOperationStatus::confirmed);
  const auto child = j.uploadThenTextChildForParent(composite.id);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->kind, UserOperationKind::pastePath);
  EXPECT_EQ(child->status, UserOperationStatus::blocked);
  // The returned parent already lists its child, so no second lookup is needed to see the link.
  EXPECT_EQ(composite.childIds, QStringList{child->id});
  // The list exists from the start but stays empty, as no upload has delivered a remote path yet.
  EXPECT_EQ(json::dump(child->payload["resolvedRemotePaths"]), "[]");

  j.cancel(child->id);  // the user cancels before the upload is attached
  // The count is taken before a call with an unknown parent, which must leave the disk untouched.
  const int writes = f.disk()->committedWrites;
  j.attachUploadDependency(QStringLiteral("unknown"), QStringLiteral("u0"));
  EXPECT_EQ(f.disk()->committedWrites, writes);

  const auto upload = j.acceptFileUpload(kRulesConn, QStringLiteral("/tmp"), {QStringLiteral("a.png")}, Json::array(), kRulesP1,
                                         kRulesK1, composite.id, 1);
  // Attaching records the upload in the parent's payload and among its children, and sets the
  // child to blocked again, even though it was cancelled just before. From here on the child is
  // found through the upload's id.
  j.attachUploadDependency(composite.id, upload.id);
  EXPECT_EQ(f.status(child->id).status, UserOperationStatus::blocked);
  EXPECT_EQ(f.status(child->id).statusDetail, QStringLiteral("Waiting for image upload"));
  EXPECT_EQ(json::readQString(f.status(composite.id).payload, "uploadOperationId"), upload.id);
  EXPECT_TRUE(f.status(composite.id).childIds.contains(upload.id));
  ASSERT_EQ(j.terminalInputsWaitingForUpload(upload.id).size(), 1u);

  // A failed upload reaches both levels: the waiting child and its composite parent take over the
  // reason.
  j.blockUploadDependents(upload.id, QStringLiteral("Upload failed"));
  EXPECT_EQ(f.status(child->id).statusDetail, QStringLiteral("Upload failed"));
  EXPECT_EQ(f.status(composite.id).status, UserOperationStatus::blocked);
  EXPECT_EQ(f.status(composite.id).statusDetail, QStringLiteral("Upload failed"));
}

// Input typed while an upload runs is gathered in one blocked operation per upload. For "u1" the
// letter "l" and the submit end up as two events, in that order, under the same id.
TEST(OperationJournalRulesTest, HeldInputBufferGrowsUntilItIsConfirmed) {
  JournalFixture f;
  auto& j = f.journal();
  const auto first = j.appendPaneInputEvent(QStringLiteral("u1"), kRulesConn, PaneInputEvent::literalText(QStringLiteral("l")), kRulesP1, kRulesK1);
  EXPECT_EQ(first.source, UserOperationSource::liveKeyboard);
  EXPECT_EQ(first.status, UserOperationStatus::blocked);
  const auto second = j.appendPaneInputEvent(QStringLiteral("u1"), kRulesConn, PaneInputEvent::submit(), kRulesP1, kRulesK1);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.statusDetail, QStringLiteral("Waiting for upload to finish"));
  EXPECT_EQ(PaneInputEvent::listFromJson(second.payload["events"]),
            (std::vector<PaneInputEvent>{PaneInputEvent::literalText(QStringLiteral("l")), PaneInputEvent::submit()}));
  // Confirming closes the buffer, so the next event for the same upload starts a new operation
  // instead of adding to one that is already done.
  j.markConfirmed(first.id);
  const auto third = j.appendPaneInputEvent(QStringLiteral("u1"), kRulesConn, PaneInputEvent::literalText(QStringLiteral("x")), kRulesP1, kRulesK1);
  EXPECT_NE(third.id, first.id);

  const auto paneless =
      j.appendPaneInputEvent(QStringLiteral("u2"), kRulesConn, PaneInputEvent::literalText(QStringLiteral("x")), std::nullopt, kRulesK1);
  // Without a pane id the key is dropped, although the call passed one.
  EXPECT_FALSE(paneless.paneKey);
}

// The claim is what keeps two senders from sending the same transcript: it succeeds once and moves
// the submit to sending, and further claims fail until it is released.
TEST(OperationJournalRulesTest, OnlyOneSenderClaimsAVoiceSubmit) {
  JournalFixture f;
  auto& j = f.journal();
  const auto submit =
      j.acceptVoiceTranscript(kRulesConn, kRulesP1, kRulesK1, std::nullopt, UserOperationSource::asrQuick, QStringLiteral("hi"));
  // A submit can be claimed only once its phase is "readyToSend"; the one left at "recognized"
  // further down is refused.
  j.updatePayload(submit.id, Json{{"phase", "readyToSend"}});
  EXPECT_TRUE(j.claimForSending(submit.id));
  EXPECT_FALSE(j.claimForSending(submit.id));
  EXPECT_EQ(f.status(submit.id).status, UserOperationStatus::sending);
  // Only the successful claim counts as an attempt; the refused second one leaves the count at 1.
  EXPECT_EQ(f.status(submit.id).attemptCount, 1);
  // Puts the submit back to queued with a reason, after which it can be claimed again.
  j.releaseSendingClaim(submit.id);
  EXPECT_EQ(f.status(submit.id).status, UserOperationStatus::queued);
  EXPECT_EQ(f.status(submit.id).statusDetail, QStringLiteral("Waiting for terminal input"));
  EXPECT_TRUE(j.claimForSending(submit.id));

  const auto heard =
      j.acceptVoiceTranscript(kRulesConn, kRulesP1, kRulesK1, std::nullopt, UserOperationSource::asrQuick, QStringLiteral("x"));
  j.updatePayload(heard.id, Json{{"phase", "recognized"}});
  f.clock().advance(1s);  // the debounced write has run
  // Taken after the delayed payload write, so a higher count could only come from the refused
  // claim.
  const int writes = f.disk()->committedWrites;
  EXPECT_FALSE(j.claimForSending(heard.id));
  EXPECT_EQ(f.disk()->committedWrites, writes);
}

TEST(OperationJournalRulesTest, IntentAndVoiceQueries) {
  JournalFixture f;
  auto& j = f.journal();
  const auto capture = j.acceptVoiceCapture(QStringLiteral("/a.wav"), kRulesConn, std::nullopt, std::nullopt, kRulesP1, kRulesK1,
                                            UserOperationSource::asrQuick);
  const auto older =
      j.acceptVoiceTranscript(kRulesConn, kRulesP1, kRulesK1, capture.id, UserOperationSource::asrQuick, QStringLiteral("a"));
  f.clock().advance(1ms);
  const auto newer =
      j.acceptVoiceTranscript(kRulesConn, kRulesP1, kRulesK1, std::nullopt, UserOperationSource::asrQuick, QStringLiteral("b"));
  j.markQueued(older.id, QStringLiteral("w"));  // now the newest update, still the oldest creation
  // Pending submits come oldest creation first, whatever was updated last. The queueing above gave
  // older the latest update, so an order from the earliest update to the latest would put newer in
  // front.
  const auto pending = j.state().pendingVoiceSubmitsForPane(kRulesConn, kRulesP1);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, older.id);
  EXPECT_EQ(pending[1].id, newer.id);
  // Finds the submit through the capture id it was accepted with; newer was made without one.
  EXPECT_EQ(j.state().voiceSubmitForCapture(capture.id)->id, older.id);

  const auto commit = commitRulesText(j, kRulesP1, QStringLiteral("intent"));
  EXPECT_EQ(j.state().terminalCommitForInputIntent(QStringLiteral("intent"))->id, commit.id);
  j.markConfirmed(commit.id);
  // A confirmed commit still answers for its intent, so the lookup also tells that the intent has
  // been fulfilled.
  EXPECT_TRUE(j.state().terminalCommitForInputIntent(QStringLiteral("intent")));
  j.markSending(commit.id);
  j.markQueued(commit.id, QString());
  // Once cancelled, the commit no longer answers for the intent, and the lookup comes back empty.
  j.cancel(commit.id);
  EXPECT_FALSE(j.state().terminalCommitForInputIntent(QStringLiteral("intent")));
}

}  // namespace
}  // namespace wendrake
