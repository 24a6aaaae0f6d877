#include <gtest/gtest.h>

#include "tests/app/services/operations/operation_journal_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using testing::JournalFixture;

const QString kJournalConn = QStringLiteral("c1");
const std::optional<QString> kJournalPane = QStringLiteral("%1");
const std::optional<QString> kJournalPaneKey = QStringLiteral("c1:main:%1");

UserOperation acceptJournalText(OperationJournalNotifier& j, const QString& text = QStringLiteral("ls"),
                         UserOperationSource source = UserOperationSource::modalInput) {
  return j.acceptTerminalText(kJournalConn, kJournalPane, kJournalPaneKey, true, source, text);
}

TEST(OperationJournalTest, EntryPointsWriteTheirPayloadsAndStoreAtOnce) {
  JournalFixture f;
  auto& j = f.journal();
  EXPECT_TRUE(j.state().hydrated);
  TerminalTextOptions options;
  options.inputIntentId = QStringLiteral("intent");
  options.extraPayload = testing::parseJson(R"({"pressEnter":false,"extra":1})");
  const auto text = j.acceptTerminalText(kJournalConn, kJournalPane, kJournalPaneKey, true, UserOperationSource::modalInput,
                                         QStringLiteral("make"), options);
  EXPECT_EQ(text.kind, UserOperationKind::terminalSubmit);
  EXPECT_EQ(json::dump(text.payload), R"({"text":"make","pressEnter":false,"inputIntentId":"intent","extra":1})");
  EXPECT_EQ(text.createdAt, text.updatedAt);
  EXPECT_EQ(text.id.size(), 36);

  const auto capture = j.acceptVoiceCapture(QStringLiteral("/a.wav"), kJournalConn, QString(), std::nullopt, kJournalPane, kJournalPaneKey,
                                            UserOperationSource::asrQuick);
  EXPECT_EQ(json::dump(capture.payload),
            R"({"audioPath":"/a.wav","phase":"capturing","audioBytes":0,"audioDurationMs":0,"chunkCount":0})");
  const auto upload = j.acceptFileUpload(kJournalConn, QStringLiteral("/tmp"), {QStringLiteral("a.png")}, Json::array(),
                                         kJournalPane, kJournalPaneKey, std::nullopt, 10);
  EXPECT_EQ(json::dump(upload.payload),
            R"({"destination":"/tmp","filenames":["a.png"],"fileCount":1,"totalBytes":10,"uploadedFiles":[]})");
  const auto drop = j.acceptFileDrop(QStringLiteral("b"), kJournalConn, QStringLiteral("/in"), {QStringLiteral("x")},
                                     Json::array(), QStringLiteral("s"), QStringLiteral("Set"), 3);
  EXPECT_FALSE(drop.paneId);
  EXPECT_EQ(drop.source, UserOperationSource::shareSheet);
  const auto draft = j.acceptTerminalDraft(kJournalConn, kJournalPane, kJournalPaneKey, QString());
  EXPECT_EQ(draft.status, UserOperationStatus::draft);

  EXPECT_EQ(j.state().operations.size(), 5u);
  for (const auto& id : {text.id, capture.id, upload.id, drop.id, draft.id}) EXPECT_TRUE(f.stored(id));
}

TEST(OperationJournalTest, TransitionsAndTheirGuards) {
  JournalFixture f;
  auto& j = f.journal();
  const auto op = acceptJournalText(j);
  f.clock().advance(1s);
  j.markSending(op.id);
  EXPECT_EQ(f.status(op.id).attemptCount, 1);
  EXPECT_GT(f.status(op.id).updatedAt, op.updatedAt);
  j.cancel(op.id);  // a sending terminal text cannot be cancelled
  EXPECT_EQ(f.status(op.id).status, UserOperationStatus::sending);
  j.markSentUnconfirmed(op.id);
  EXPECT_EQ(f.status(op.id).statusDetail, QStringLiteral("Sent; awaiting terminal confirmation"));
  j.markConfirmed(op.id);
  EXPECT_FALSE(f.status(op.id).statusDetail);

  const auto upload = j.acceptFileUpload(kJournalConn, QStringLiteral("/tmp"), {}, Json::array(), kJournalPane, kJournalPaneKey, std::nullopt, 0);
  j.markSending(upload.id);
  j.cancel(upload.id);
  EXPECT_EQ(f.status(upload.id).status, UserOperationStatus::cancelled);

  const auto draft = j.acceptTerminalDraft(kJournalConn, kJournalPane, kJournalPaneKey, QStringLiteral("x"));
  j.abandonDraft(op.id);  // not a draft
  EXPECT_EQ(f.status(op.id).status, UserOperationStatus::confirmed);
  j.abandonDraft(draft.id);
  EXPECT_EQ(f.status(draft.id).status, UserOperationStatus::cancelled);

  const int writes = f.disk()->committedWrites;
  j.dismiss(QStringLiteral("unknown"));
  j.markFailed(QStringLiteral("unknown"), QStringLiteral("x"));
  EXPECT_EQ(f.disk()->committedWrites, writes);
  j.dismiss(op.id);
  EXPECT_FALSE(j.state().find(op.id));
}

TEST(OperationJournalTest, LinkChildAppendsOnceAndSetsTheParent) {
  JournalFixture f;
  auto& j = f.journal();
  const auto parent = acceptJournalText(j);
  const auto child = acceptJournalText(j);
  j.linkChild(parent.id, child.id);
  j.linkChild(parent.id, child.id);
  EXPECT_EQ(f.status(parent.id).childIds, QStringList{child.id});
  EXPECT_EQ(f.status(child.id).parentId, parent.id);
}

TEST(OperationJournalTest, StallPassTurnsAcceptedUncertainThenDropsIt) {
  JournalFixture f;
  auto& j = f.journal();
  const auto op = acceptJournalText(j);
  f.clock().advance(29s);
  j.reconcileStale();
  EXPECT_EQ(f.status(op.id).status, UserOperationStatus::accepted);
  f.clock().advance(1s);
  j.reconcileStale();
  EXPECT_EQ(f.status(op.id).status, UserOperationStatus::uncertain);
  EXPECT_EQ(f.status(op.id).statusDetail, QStringLiteral("Never sent; delivery unconfirmed"));
  EXPECT_EQ(f.status(op.id).updatedAt, op.updatedAt);
  f.clock().advance(30min - 30s);
  j.reconcileStale();
  EXPECT_TRUE(j.state().find(op.id));  // exactly 30 minutes: still retained
  f.clock().advance(1ms);
  j.reconcileStale();
  EXPECT_FALSE(j.state().find(op.id));
}

TEST(OperationJournalTest, StallTable) {
  struct Case {
    UserOperationStatus status;
    std::chrono::seconds before;
    const char* detail;
  } cases[] = {
      {UserOperationStatus::queued, 90s, "Queued but not delivered; delivery unconfirmed"},
      {UserOperationStatus::sentUnconfirmed, 20s, "Sent, but delivery was never confirmed"},
      {UserOperationStatus::sending, 180s, "Stopped making progress; outcome unknown"},
  };
  for (const auto& c : cases) {
    JournalFixture f;
    auto& j = f.journal();
    const auto op = acceptJournalText(j);
    if (c.status == UserOperationStatus::queued) j.markQueued(op.id, QStringLiteral("waiting"));
    if (c.status == UserOperationStatus::sentUnconfirmed) j.markSentUnconfirmed(op.id);
    if (c.status == UserOperationStatus::sending) j.markSending(op.id);
    f.clock().advance(c.before - 1ms);
    j.reconcileStale();
    EXPECT_EQ(f.status(op.id).status, c.status) << c.detail;
    f.clock().advance(1ms);
    j.reconcileStale();
    EXPECT_EQ(f.status(op.id).status, UserOperationStatus::uncertain) << c.detail;
    EXPECT_EQ(f.status(op.id).statusDetail, QString::fromLatin1(c.detail));
  }
}

TEST(OperationJournalTest, RetentionKeepsBlockedForADayAndDraftsAndQueuedForever) {
  JournalFixture f;
  auto& j = f.journal();
  const auto blocked = acceptJournalText(j);
  j.markBlocked(blocked.id, QStringLiteral("Waiting for image upload"));
  const auto draft = j.acceptTerminalDraft(kJournalConn, kJournalPane, kJournalPaneKey, QString());
  f.clock().advance(24h);
  j.reconcileStale();
  EXPECT_TRUE(j.state().find(blocked.id));
  f.clock().advance(1ms);
  j.reconcileStale();
  EXPECT_FALSE(j.state().find(blocked.id));
  f.clock().advance(24h * 30);
  j.reconcileStale();
  EXPECT_EQ(f.status(draft.id).status, UserOperationStatus::draft);
  f.restart();
  EXPECT_TRUE(f.journal().state().find(draft.id));
}

TEST(OperationJournalTest, TheCapPushesOutTheOldestUpdate) {
  JournalFixture f;
  auto& j = f.journal();
  const auto oldest = acceptJournalText(j);
  f.clock().advance(1ms);
  for (int i = 0; i < 200; ++i) {
    acceptJournalText(j);
    f.clock().advanceMicros(1);
  }
  EXPECT_EQ(j.state().operations.size(), 200u);
  EXPECT_FALSE(j.state().find(oldest.id));
}

TEST(OperationJournalTest, PayloadUpdatesAreDebouncedAndAStatusChangeWritesAtOnce) {
  JournalFixture f;
  auto& j = f.journal();
  const auto op = acceptJournalText(j);
  const int base = f.disk()->committedWrites;
  for (int i = 0; i < 3; ++i) {
    j.updatePayload(op.id, Json{{"text", "v" + std::to_string(i)}});
    f.clock().advance(100ms);
  }
  EXPECT_EQ(f.status(op.id).textPayload(), QStringLiteral("v2"));
  EXPECT_EQ(f.disk()->committedWrites, base);
  f.clock().advance(299ms);
  EXPECT_EQ(f.disk()->committedWrites, base);
  f.clock().advance(1ms);
  EXPECT_EQ(f.disk()->committedWrites, base + 1);
  EXPECT_TRUE(f.storedText().contains(QStringLiteral("\"v2\"")));

  j.updatePayload(op.id, Json{{"text", "v3"}});
  j.markSending(op.id);
  EXPECT_EQ(f.disk()->committedWrites, base + 2);
  f.clock().advance(1s);
  EXPECT_EQ(f.disk()->committedWrites, base + 2);
  EXPECT_TRUE(f.storedText().contains(QStringLiteral("\"v3\"")));
}

TEST(OperationJournalTest, RestartKeepsOpenOperationsAndNeverStoresLiveKeyboardText) {
  JournalFixture f;
  auto& j = f.journal();
  const auto confirmed = acceptJournalText(j);
  j.markConfirmed(confirmed.id);
  const auto draft = j.acceptTerminalDraft(kJournalConn, kJournalPane, kJournalPaneKey, QStringLiteral("half"));
  const auto queued = acceptJournalText(j);
  j.markQueued(queued.id, QStringLiteral("Waiting for terminal input"));
  const auto typed = acceptJournalText(j, QStringLiteral("hunter2"), UserOperationSource::liveKeyboard);
  const auto held = j.appendPaneInputEvent(QStringLiteral("u1"), kJournalConn,
                                           PaneInputEvent::literalText(QStringLiteral("s3cret")), kJournalPane, kJournalPaneKey);
  const auto key = j.acceptTerminalSpecialKey(kJournalConn, QStringLiteral("Enter"), kJournalPane, kJournalPaneKey);

  EXPECT_TRUE(j.state().find(confirmed.id));  // still in memory
  EXPECT_FALSE(f.stored(confirmed.id));
  EXPECT_FALSE(f.storedText().contains(QStringLiteral("hunter2")));
  EXPECT_FALSE(f.storedText().contains(QStringLiteral("s3cret")));
  for (const auto& id : {typed.id, held.id, key.id}) EXPECT_FALSE(f.stored(id));

  f.restart();
  const auto& after = f.journal().state();
  EXPECT_TRUE(after.hydrated);
  EXPECT_FALSE(after.find(confirmed.id));
  EXPECT_TRUE(after.find(draft.id));
  EXPECT_TRUE(after.find(queued.id));
  EXPECT_FALSE(after.find(typed.id));
}

TEST(OperationJournalTest, AStoredJournalWithOneBadRecordKeepsTheRest) {
  JournalFixture f;
  f.storeText(R"([{"id":7,"status":"draft"},
                  {"id":"good","status":"draft","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"},
                  "not a map",
                  {"id":"old","status":"accepted","updatedAt":"2025-01-01T00:00:00.000"}])");
  f.restart();
  const auto& state = f.journal().state();
  ASSERT_EQ(state.operations.size(), 1u);
  EXPECT_EQ(state.operations[0].id, QStringLiteral("good"));

  // A write after the read keeps the stored drafts.
  acceptJournalText(f.journal());
  EXPECT_TRUE(f.stored(QStringLiteral("good")));
}

TEST(OperationJournalTest, UnreadableOrEmptyStoreStartsEmptyAndAnEmptyListRemovesTheKey) {
  JournalFixture f;
  f.storeText("not json");
  f.restart();
  EXPECT_TRUE(f.journal().state().hydrated);
  EXPECT_TRUE(f.journal().state().operations.empty());
  const auto op = acceptJournalText(f.journal());
  EXPECT_TRUE(f.stored(op.id));
  f.journal().dismiss(op.id);
  EXPECT_EQ(f.disk()->entries.count(QString::fromLatin1(kOperationJournalKey)), 0u);
  acceptJournalText(f.journal());
  f.journal().clear();
  EXPECT_TRUE(f.journal().state().operations.empty());
  EXPECT_EQ(f.disk()->entries.count(QString::fromLatin1(kOperationJournalKey)), 0u);
}

TEST(OperationJournalTest, ScopeMatchAndQueueQueries) {
  JournalFixture f;
  auto& j = f.journal();
  const auto a = j.acceptTerminalText(kJournalConn, kJournalPane, kJournalPaneKey, false, UserOperationSource::modalInput, QStringLiteral("a"));
  const auto keyOnly = j.acceptTerminalText(kJournalConn, std::nullopt, kJournalPaneKey, false, UserOperationSource::modalInput,
                                            QStringLiteral("b"));
  const auto other = j.acceptTerminalText(kJournalConn, QStringLiteral("%2"), QStringLiteral("c1:main:%2"), false,
                                          UserOperationSource::modalInput, QStringLiteral("c"));
  const auto elsewhere = j.acceptTerminalText(QStringLiteral("c2"), kJournalPane, kJournalPaneKey, false,
                                              UserOperationSource::modalInput, QStringLiteral("d"));
  const auto draft = j.acceptTerminalDraft(kJournalConn, kJournalPane, kJournalPaneKey, QString());
  const auto ids = [](const std::vector<UserOperation>& ops) {
    QStringList out;
    for (const auto& op : ops) out.append(op.id);
    out.sort();
    return out;
  };
  const auto sorted = [](QStringList l) {
    l.sort();
    return l;
  };
  EXPECT_EQ(ids(j.state().operationsForScope(kJournalConn, std::nullopt, kJournalPaneKey)), sorted({a.id, keyOnly.id}));
  EXPECT_EQ(ids(j.state().operationsForScope(kJournalConn, std::nullopt, std::nullopt)),
            sorted({a.id, keyOnly.id, other.id}));
  EXPECT_EQ(ids(j.state().operationsForScope(kJournalConn, kJournalPane, QStringLiteral("c1:main:%9"))), sorted({a.id}));
  EXPECT_EQ(ids(j.state().operationsForScope(std::nullopt, kJournalPane, std::nullopt)), sorted({a.id, elsewhere.id}));
  EXPECT_EQ(j.state().pendingCountForScope(kJournalConn, kJournalPane), 1);
  j.markFailed(a.id, QStringLiteral("x"));
  EXPECT_EQ(j.state().pendingCountForScope(kJournalConn, kJournalPane), 0);
  EXPECT_EQ(j.state().operationsForScope(kJournalConn, kJournalPane, std::nullopt).size(), 1u);
  (void)draft;
}

}  // namespace
}  // namespace wendrake
