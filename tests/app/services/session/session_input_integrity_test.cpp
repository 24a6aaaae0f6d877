// Each way keystrokes were seen to reach the wrong machine, arrive out of order,
// outlive a Clear or arrive twice, as one row: two test daemons on loopback, the
// shared daemon client and the session's delivery on a fake clock.
#include <gtest/gtest.h>

#include <QFile>

#include "tests/app/services/session/input_integrity_fixture.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

class InputIntegrityReproduction;

struct Reproduction {
  const char* name;
  void (*run)(InputIntegrityReproduction& t);
};

class InputIntegrityReproduction : public testing::InputIntegrityFixture,
                                   public ::testing::WithParamInterface<Reproduction> {
 public:
  // Written on the daemon at once, acknowledged only after a minute.
  void holdAcks(peers::TestDaemon& d) {
    d.setInputAcks(peers::DaemonInputAckScript{.kind = QStringLiteral("written"), .delay = Millis(60000)});
  }
  // Queues the texts for `conn` while it has no link, one operation each.
  QStringList queueOffline(const QString& conn, const QStringList& texts) {
    port.attachDaemon(conn);
    QStringList ops;
    for (const QString& text : texts) {
      ops << accept(conn, text);
      EXPECT_EQ(typed(text, ops.back()), SendResult::queued) << text.toStdString();
    }
    return ops;
  }
  std::shared_ptr<bool> startFlush() { return start(delivery->flushInputQueue()); }
  // The texts wait for A while it is offline; then A comes up holding its
  // acknowledgements and a flush has the first text on the wire. Null on failure.
  std::shared_ptr<bool> flushWithAcksHeld(const QStringList& texts, QStringList* ops = nullptr) {
    const QStringList queued = queueOffline(QStringLiteral("A"), texts);
    if (ops) *ops = queued;
    holdAcks(daemon);
    if (!switchTo(QStringLiteral("A"))) return nullptr;
    auto flushed = startFlush();
    if (!waitFor([&] { return daemon.messagesOfType(QStringLiteral("Input")).size() == 1; })) return nullptr;
    return flushed;
  }

  using InputIntegrityFixture::accept;
  using InputIntegrityFixture::inputsOn;
  using InputIntegrityFixture::makeDelivery;
  using InputIntegrityFixture::daemonB;
  using InputIntegrityFixture::delivery;
  using InputIntegrityFixture::ledger;
  using InputIntegrityFixture::pass;
  using InputIntegrityFixture::port;
  using InputIntegrityFixture::queuedFor;
  using InputIntegrityFixture::statusOf;
  using InputIntegrityFixture::store;
  using InputIntegrityFixture::switchTo;
  using InputIntegrityFixture::type;
  using InputIntegrityFixture::typed;
  peers::TestDaemon& daemonA() { return daemon; }
  FakeClock& fakeClock() { return clock; }
  DaemonClient& sharedClient() { return *client; }
};

const Reproduction kReproductions[] = {
    {"AckWaitRunningOutAfterTheSwitchKeepsTheKeysForTheirMachine",
     [](InputIntegrityReproduction& t) {
       ASSERT_TRUE(t.switchTo("A"));
       t.holdAcks(t.daemonA());
       auto secret = t.type("hunter2", t.accept("A", "hunter2"));
       ASSERT_TRUE(waitFor([&] { return t.daemonA().messagesOfType("Input").size() == 1; }));
       ASSERT_TRUE(t.switchTo("B"));
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return secret->has_value(); }));
       EXPECT_EQ(**secret, SendResult::queued);
       EXPECT_EQ(t.typed("bqz", t.accept("B", "bqz")), SendResult::sent);
       t.pass(Millis(3000));
       EXPECT_EQ(t.ledger["B"], QStringList{"bqz"});
       EXPECT_EQ(t.queuedFor("A"), QStringList{"hunter2"});
       // Back on A it is resent under its id: written once in all.
       t.daemonA().setInputAcks(peers::DaemonInputAckScript{});
       ASSERT_TRUE(t.switchTo("A"));
       t.pass(Millis(1000));
       EXPECT_EQ(t.ledger["A"], QStringList{"hunter2"});
       EXPECT_TRUE(t.queuedFor("A").isEmpty());
     }},
    {"FlushRemainderAfterTheSwitchStaysWithItsMachine",
     [](InputIntegrityReproduction& t) {
       auto flushed = t.flushWithAcksHeld({"a", "b", "c"});
       ASSERT_TRUE(flushed);
       ASSERT_TRUE(t.switchTo("B"));
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return *flushed; }));
       t.pass(Millis(3000));
       EXPECT_EQ(t.typed("x", t.accept("B", "x")), SendResult::sent);
       t.pass(Millis(1000));
       EXPECT_EQ(t.ledger["B"], QStringList{"x"});
       EXPECT_EQ(t.queuedFor("A"), (QStringList{"a", "b", "c"}));
     }},
    {"SessionLeavingMidFlushLeavesNothingForTheNextMachine",
     [](InputIntegrityReproduction& t) {
       auto flushed = t.flushWithAcksHeld({"a", "b"});
       ASSERT_TRUE(flushed);
       t.port.state = SessionState{};  // no machine while the flush waits
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return *flushed; }));
       ASSERT_TRUE(t.switchTo("B"));
       t.pass(Millis(3000));
       EXPECT_TRUE(t.ledger["B"].isEmpty());
       EXPECT_EQ(t.queuedFor("A"), (QStringList{"a", "b"}));
     }},
    {"StoredInputNamingNoMachineFailsInsteadOfBeingDelivered",
     [](InputIntegrityReproduction& t) {
       const QString op = t.accept("B", "old");
       const Json stored = Json::array({Json{{"data", "old"}, {"paneId", nullptr}, {"operationId", op.toStdString()}}});
       ASSERT_TRUE(t.store->save("B", QString::fromStdString(json::dump(stored))));
       t.makeDelivery();
       ASSERT_TRUE(t.switchTo("B"));
       ASSERT_TRUE(waitFor([&, loaded = start(t.delivery->loadQueueFromStorage("B"))] { return *loaded; }));
       t.pass(Millis(3000));
       EXPECT_TRUE(t.ledger["B"].isEmpty());
       EXPECT_EQ(t.statusOf(op), UserOperationStatus::failed);
       EXPECT_TRUE(t.delivery->queue().isEmpty());
     }},
    {"InputTypedDuringAFlushStaysBehindTheOlderQueue",
     [](InputIntegrityReproduction& t) {
       auto flushed = t.flushWithAcksHeld({"a", "b"});
       ASSERT_TRUE(flushed);
       EXPECT_EQ(t.typed("X", t.accept("A", "X")), SendResult::queued);
       t.daemonA().setInputAcks(peers::DaemonInputAckScript{});
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return *flushed; }));
       t.pass(Millis(3000));
       EXPECT_EQ(t.ledger["A"], (QStringList{"a", "b", "X"}));
     }},
    {"TimedOutSendKeepsItsPlaceAheadOfLaterKeys",
     [](InputIntegrityReproduction& t) {
       ASSERT_TRUE(t.switchTo("A"));
       // "a" is lost with the socket.
       t.daemonA().on("Input", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
       auto a = t.type("a", t.accept("A", "a"));
       ASSERT_TRUE(waitFor([&] { return t.daemonA().messagesOfType("Input").size() == 1; }));
       t.daemonA().abortAll();
       ASSERT_TRUE(waitFor([&] { return t.sharedClient().state() != DaemonConnectionState::authenticated; }));
       EXPECT_EQ(t.typed("b", t.accept("A", "b")), SendResult::queued);
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return a->has_value(); }));
       t.daemonA().on("Input", {});
       ASSERT_TRUE(t.switchTo("A"));
       t.pass(Millis(3000));
       EXPECT_EQ(t.ledger["A"], (QStringList{"a", "b"}));
     }},
    {"KeysTypedWhileTheOneBeforeAwaitsItsAnswerGoOutNextWithoutQueueing",
     [](InputIntegrityReproduction& t) {
       ASSERT_TRUE(t.switchTo("A"));
       t.daemonA().setInputAcks(peers::DaemonInputAckScript{.delay = Millis(300)});
       QStringList ops;
       std::vector<testing::Outcome<SendResult>> keys;
       for (const char* text : {"a", "b", "c"}) {
         ops << t.accept("A", text);
         keys.push_back(t.type(text, ops.back()));
       }
       EXPECT_FALSE(keys[1]->has_value()) << "b waits for a's answer";
       EXPECT_TRUE(t.delivery->queue().isEmpty());
       t.pass(Millis(1500));
       for (std::size_t i = 0; i < keys.size(); ++i) {
         ASSERT_TRUE(keys[i]->has_value()) << i;
         // Answered "sent", so nothing is left for the operation sheet to show pending.
         EXPECT_EQ(**keys[i], SendResult::sent) << i;
         EXPECT_EQ(t.statusOf(ops[qsizetype(i)]), UserOperationStatus::confirmed) << i;
       }
       EXPECT_EQ(t.ledger["A"], (QStringList{"a", "b", "c"}));
       EXPECT_FALSE(t.delivery->isLineBusy("A"));
     }},
    {"KeysWaitingBehindASendThatTimesOutQueueInTheirOrder",
     [](InputIntegrityReproduction& t) {
       ASSERT_TRUE(t.switchTo("A"));
       t.holdAcks(t.daemonA());
       auto a = t.type("a", t.accept("A", "a"));
       auto b = t.type("b", t.accept("A", "b"));
       ASSERT_TRUE(waitFor([&] { return t.daemonA().messagesOfType("Input").size() == 1; }));
       t.daemonA().abortAll();
       ASSERT_TRUE(waitFor([&] { return t.sharedClient().state() != DaemonConnectionState::authenticated; }));
       // Typed with the link down while b still waits: it lines up behind b.
       auto c = t.type("c", t.accept("A", "c"));
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return a->has_value() && b->has_value() && c->has_value(); }));
       EXPECT_EQ(**a, SendResult::queued);
       EXPECT_EQ(**b, SendResult::queued);
       EXPECT_EQ(**c, SendResult::queued);
       EXPECT_EQ(t.queuedFor("A"), (QStringList{"a", "b", "c"}));
       t.daemonA().setInputAcks(peers::DaemonInputAckScript{});
       ASSERT_TRUE(t.switchTo("A"));
       t.pass(Millis(3000));
       EXPECT_EQ(t.ledger["A"], (QStringList{"a", "b", "c"}));
     }},
    {"ClearStopsARunningFlush",
     [](InputIntegrityReproduction& t) {
       QStringList ops;
       auto flushed = t.flushWithAcksHeld({"a", "b", "c"}, &ops);
       ASSERT_TRUE(flushed);
       t.delivery->clearInputQueue();
       t.daemonA().setInputAcks(peers::DaemonInputAckScript{});
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return *flushed; }));
       t.pass(Millis(3000));
       EXPECT_EQ(t.ledger["A"], QStringList{"a"}) << "only what was on the wire before the Clear";
       EXPECT_EQ(t.statusOf(ops[1]), UserOperationStatus::cancelled);
       EXPECT_EQ(t.statusOf(ops[2]), UserOperationStatus::cancelled);
       EXPECT_TRUE(t.delivery->queue().isEmpty());
       t.delivery->saveQueueNow();
       EXPECT_FALSE(t.store->exists("A"));
     }},
    {"PurgeStopsARunningFlushAndNothingIsWrittenBack",
     [](InputIntegrityReproduction& t) {
       t.queueOffline("A", {"a", "b", "c"});
       t.holdAcks(t.daemonA());
       ASSERT_TRUE(t.switchTo("A"));
       t.delivery->saveQueueNow();
       ASSERT_TRUE(t.store->exists("A"));
       auto flushed = t.startFlush();
       ASSERT_TRUE(waitFor([&] { return t.daemonA().messagesOfType("Input").size() == 1; }));
       t.delivery->forgetAllForPurge();
       t.store->purge();
       t.fakeClock().advance(Millis(2000));
       ASSERT_TRUE(waitFor([&] { return *flushed; }));
       t.pass(Millis(3000));
       t.delivery->saveQueueNow();
       EXPECT_FALSE(t.store->exists("A")) << "the previous account's keys stay deleted";
       EXPECT_EQ(t.ledger["A"], QStringList{"a"});
       EXPECT_TRUE(t.delivery->queue().isEmpty());
     }},
    {"QueuedKeysAreWrittenOncePerWindowNotOncePerKey",
     [](InputIntegrityReproduction& t) {
       t.port.attachDaemon("A");
       for (int i = 0; i < 300; ++i) ASSERT_EQ(t.typed("k", t.accept("A", "k")), SendResult::queued);
       EXPECT_FALSE(t.store->exists("A")) << "nothing is written while the keys come";
       EXPECT_TRUE(t.delivery->hasUnsavedChanges());
       t.fakeClock().advance(SessionInputDelivery::kSaveDebounce);
       ASSERT_TRUE(waitFor([&] { return t.store->exists("A"); }));
       t.delivery->saveQueueNow();
       InputQueue stored;
       stored.deserialize(t.store->load("A"));
       EXPECT_EQ(stored.items().size(), 300u);
       EXPECT_FALSE(t.delivery->hasUnsavedChanges());
     }},
    {"ReloadDuringAFlushSendsNothingTwice",
     [](InputIntegrityReproduction& t) {
       t.queueOffline("A", {"1", "2", "3"});
       t.delivery->saveQueueNow();
       t.daemonA().setInputAcks(peers::DaemonInputAckScript{.delay = Millis(500)});
       ASSERT_TRUE(t.switchTo("A"));
       auto flushed = t.startFlush();
       ASSERT_TRUE(waitFor([&] { return t.daemonA().messagesOfType("Input").size() == 1; }));
       ASSERT_TRUE(waitFor([&, loaded = start(t.delivery->loadQueueFromStorage("A"))] { return *loaded; }));
       t.pass(Millis(4000));
       ASSERT_TRUE(*flushed);
       EXPECT_EQ(t.inputsOn(t.daemonA()), (QStringList{"1", "2", "3"}));
       EXPECT_EQ(t.ledger["A"], (QStringList{"1", "2", "3"}));
     }},
};

TEST_P(InputIntegrityReproduction, Holds) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Faults, InputIntegrityReproduction, ::testing::ValuesIn(kReproductions),
                         [](const ::testing::TestParamInfo<Reproduction>& info) { return info.param.name; });

}  // namespace
}  // namespace wendrake
