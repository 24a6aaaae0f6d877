#include <gtest/gtest.h>

#include "tests/app/services/session/input_integrity_fixture.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

class SessionInputDeliveryTest : public testing::InputIntegrityFixture {
 protected:
  QString acceptText(const QString& text) { return accept(port.state.connectionId.value_or(QString()), text); }
  UserOperationStatus statusOf(const QString& id) { return journal->state().find(id)->status; }
  QString detailOf(const QString& id) { return journal->state().find(id)->statusDetail.value_or(QString()); }
  QStringList inputData() const { return inputsOn(daemon); }
};

TEST_F(SessionInputDeliveryTest, DeliveryIdsNameTheirOperation) {
  const QString nonce = delivery->deliveryNonce();
  EXPECT_FALSE(nonce.contains(u':'));
  EXPECT_EQ(delivery->_newDeliveryId(QStringLiteral("X")), QStringLiteral("X:") + nonce + QStringLiteral("-1"));
  EXPECT_EQ(delivery->_newDeliveryId(QStringLiteral("X")), QStringLiteral("X:") + nonce + QStringLiteral("-2"));
  EXPECT_EQ(delivery->_newDeliveryId(QStringLiteral("X")), QStringLiteral("X:") + nonce + QStringLiteral("-3"));
  const QString anon = delivery->_newDeliveryId(std::nullopt);
  EXPECT_TRUE(anon.startsWith(QStringLiteral("anon-")));
  EXPECT_EQ(delivery->_deliveryIdFor(QStringLiteral("X"), QStringLiteral("kept")), QStringLiteral("kept"));
  // An operation's parts are numbered within it; sent again from the first part, each
  // part goes under the id it had, whatever was sent in between.
  EXPECT_EQ(delivery->_deliveryIdFor(QStringLiteral("Y"), std::nullopt), QStringLiteral("Y:p0"));
  EXPECT_EQ(delivery->_deliveryIdFor(QStringLiteral("Y"), std::nullopt), QStringLiteral("Y:p1"));
  EXPECT_EQ(delivery->_deliveryIdFor(QStringLiteral("Z"), std::nullopt), QStringLiteral("Z:p0"));
  delivery->restartOperationDelivery(QStringLiteral("Y"));
  EXPECT_EQ(delivery->_deliveryIdFor(QStringLiteral("Y"), std::nullopt), QStringLiteral("Y:p0"));
  EXPECT_EQ(SessionInputDelivery::operationDeliveryId(QStringLiteral("Y"), 1), QStringLiteral("Y:p1"));
  EXPECT_EQ(operationIdFromDeliveryId(QStringLiteral("Y:p1")), std::optional<QString>(QStringLiteral("Y")));

  struct Case {
    const char* id;
    std::optional<const char*> op;
  };
  const Case cases[] = {
      {"X:n-3", "X"}, {"a:b:n-1", "a:b"}, {"anon-17:n-1", std::nullopt}, {"no-colon", std::nullopt},
      {":n-1", std::nullopt}, {"", std::nullopt}, {"wheel:n-4", "wheel"},
  };
  for (const Case& c : cases) {
    const std::optional<QString> got = operationIdFromDeliveryId(QString::fromLatin1(c.id));
    EXPECT_EQ(got, c.op ? std::optional<QString>(QString::fromLatin1(*c.op)) : std::nullopt) << c.id;
  }
  EXPECT_EQ(operationIdFromDeliveryId(anon), std::nullopt);
  EXPECT_EQ(sendResultText(SendResult::queued), QStringLiteral("SendResult.queued"));
}

TEST_F(SessionInputDeliveryTest, TypedTextIsAcknowledgedAndTimeOutsQueueUnderTheirId) {
  ASSERT_TRUE(connected());
  port.attachDaemon(QStringLiteral("c1"));
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  const QString a = acceptText("a");
  const QString b = acceptText("b");
  EXPECT_EQ(typed("a", a), SendResult::sent);
  EXPECT_EQ(typed("b", b), SendResult::sent);
  ASSERT_TRUE(waitFor([&] { return statusOf(b) == UserOperationStatus::confirmed; }));
  EXPECT_EQ(statusOf(a), UserOperationStatus::confirmed);
  EXPECT_EQ(inputData(), (QStringList{"a", "b"}));

  // No acknowledgement within 2 s: "c" waits in the private file under its id.
  daemon.setInputAcks(std::nullopt);
  const QString c = acceptText("c");
  auto out = start(delivery->sendKeyData("c", {.operationId = c}));
  ASSERT_TRUE(received("Input", 3));
  clock.advance(Millis(2000));
  ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
  EXPECT_EQ(**out, SendResult::queued);
  const QString firstId = QString::fromStdString(daemon.messagesOfType("Input")[2].map["delivery_id"]);
  EXPECT_TRUE(firstId.startsWith(c + u':'));
  ASSERT_EQ(delivery->queue().items().size(), 1u);
  EXPECT_EQ(delivery->queue().items()[0].deliveryId, firstId);
  EXPECT_EQ(delivery->queue().items()[0].connectionId, QStringLiteral("c1"));
  EXPECT_EQ(port.state.queuedInputLength, 1);
  delivery->saveQueueNow();
  EXPECT_TRUE(store->exists(QStringLiteral("c1")));
  EXPECT_FALSE(prefs->contains(QStringLiteral("input_queue:c1")));

  // New typing waits behind it even though the link is up.
  const QString d = acceptText("d");
  EXPECT_EQ(typed("d", d), SendResult::queued);
  EXPECT_EQ(inputData().size(), 3);

  // The flush resends "c" with the same id; the daemon knows it: "duplicate".
  daemon.setInputAcks(peers::DaemonInputAckScript{QStringLiteral("duplicate")});
  clock.advance(Millis(200));
  ASSERT_TRUE(waitFor([&] { return statusOf(d) == UserOperationStatus::confirmed; }));
  EXPECT_EQ(statusOf(c), UserOperationStatus::confirmed);
  const auto inputs = daemon.messagesOfType("Input");
  ASSERT_EQ(inputs.size(), 5u);
  EXPECT_EQ(QString::fromStdString(inputs[3].map["delivery_id"]), firstId);
  EXPECT_EQ(inputData().mid(3), (QStringList{"c", "d"}));
  EXPECT_TRUE(delivery->queue().isEmpty());
  delivery->saveQueueNow();
  EXPECT_FALSE(store->exists(QStringLiteral("c1")));
  EXPECT_TRUE(port.snapshots.contains(QStringLiteral("queued-input-delivered")));
}

TEST_F(SessionInputDeliveryTest, OneMachinesQueueNeverReachesAnother) {
  port.attachDaemon(QStringLiteral("A"));
  for (const char* key : {"a", "b", "c"}) EXPECT_EQ(typed(key, acceptText(key)), SendResult::queued);
  delivery->saveQueueNow();
  EXPECT_TRUE(store->exists(QStringLiteral("A")));

  // Machine B is claimed and attached: its flush finds nothing of its own.
  ASSERT_TRUE(connectAs(QStringLiteral("B")));
  port.attachDaemon(QStringLiteral("B"));
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  auto flushed = start(delivery->flushInputQueue());
  ASSERT_TRUE(waitFor([&] { return bool(*flushed); }));
  EXPECT_EQ(typed("x", acceptText("x")), SendResult::sent);  // A's items are no barrier on B
  settle();
  EXPECT_EQ(inputData(), (QStringList{"x"}));
  EXPECT_EQ(delivery->queue().length(), 3);
  delivery->saveQueueNow();
  EXPECT_TRUE(store->exists(QStringLiteral("A")));

  // A again, after a client restart: it gets "abc" once.
  makeDelivery();
  ASSERT_TRUE(connectAs(QStringLiteral("A")));
  port.attachDaemon(QStringLiteral("A"));
  auto loaded = start(delivery->loadQueueFromStorage(QStringLiteral("A")));
  ASSERT_TRUE(waitFor([&] { return bool(*loaded); }));
  clock.advance(Millis(200));
  ASSERT_TRUE(waitFor([&] { return inputData().size() == 4; }));
  settle();
  EXPECT_EQ(inputData(), (QStringList{"x", "a", "b", "c"}));
  delivery->saveQueueNow();
  EXPECT_FALSE(store->exists(QStringLiteral("A")));
}

TEST_F(SessionInputDeliveryTest, FullQueueDropsAndFailsItsOperation) {
  port.attachDaemon(QStringLiteral("c1"));  // not connected: everything queues
  std::vector<qint64> overflow;
  Subscription sub = delivery->overflowStream().listen([&](const qint64& n) { overflow.push_back(n); });
  EXPECT_EQ(typed(QString(9990, u'x'), acceptText("x")), SendResult::queued);
  const QString refused = acceptText("y");
  EXPECT_EQ(typed(QString(11, u'y'), refused), SendResult::dropped);
  EXPECT_EQ(overflow, std::vector<qint64>{11});
  EXPECT_EQ(statusOf(refused), UserOperationStatus::failed);
  EXPECT_EQ(detailOf(refused), QStringLiteral("Input queue full"));
  EXPECT_EQ(port.state.queuedInputLength, 9990);

  // Discarding queued input cancels its operations.
  const QString pending = delivery->queue().items()[0].operationId.value();
  delivery->clearInputQueue();
  EXPECT_EQ(statusOf(pending), UserOperationStatus::cancelled);
  EXPECT_EQ(detailOf(pending), QStringLiteral("Queued input discarded"));
  EXPECT_EQ(port.state.queuedInputLength, 0);
  EXPECT_TRUE(waitFor([&] { return !store->exists(QStringLiteral("c1")); }));
}

TEST_F(SessionInputDeliveryTest, QueuedPasteSurvivesRestartAndArrivesAsPaste) {
  port.attachDaemon(QStringLiteral("c1"));
  auto out = start(delivery->sendKeyDataToPane("%1", "one\ntwo\n", {.paste = true}));
  ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
  EXPECT_EQ(**out, SendResult::queued);

  makeDelivery();
  ASSERT_TRUE(connected());
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  auto loaded = start(delivery->loadQueueFromStorage(QStringLiteral("c1")));
  ASSERT_TRUE(waitFor([&] { return bool(*loaded); }));
  clock.advance(Millis(200));
  ASSERT_TRUE(received("Input", 1));
  const Json input = daemon.messagesOfType("Input")[0].map;
  EXPECT_EQ(input["paste"], true);
  EXPECT_EQ(input["pane"], "%1");
}

TEST_F(SessionInputDeliveryTest, RejectedItemFailsAndTheFlushGoesOn) {
  port.attachDaemon(QStringLiteral("c1"));
  const QString first = acceptText("r");
  const QString second = acceptText("s");
  EXPECT_EQ(typed("r", first), SendResult::queued);
  EXPECT_EQ(typed("s", second), SendResult::queued);
  ASSERT_TRUE(connected());
  // The daemon refuses the first input only.
  daemon.on(QStringLiteral("Input"), [](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
    const bool first = m.map.value("client_seq", Json(0)) == Json(1);
    reply(Json{{"type", "InputAck"},
               {"client_seq", m.map.value("client_seq", Json(0))},
               {"delivery_id", m.map.value("delivery_id", Json(""))},
               {"kind", first ? "rejected" : "written"}});
  });
  auto flushed = start(delivery->flushInputQueue());
  ASSERT_TRUE(waitFor([&] { return bool(*flushed); }));
  EXPECT_EQ(inputData(), (QStringList{"r", "s"}));
  EXPECT_EQ(statusOf(first), UserOperationStatus::failed);
  EXPECT_EQ(statusOf(second), UserOperationStatus::confirmed);
  EXPECT_EQ(delivery->retryCount(), 0);
}

TEST_F(SessionInputDeliveryTest, HubFlushBacksOff) {
  port.state.connectionId = QStringLiteral("c1");
  port.state.ioMode = TerminalIOMode::hub;
  port.state.attach = AttachAttached{TerminalIOMode::hub, "c1", "main", 0, "%1", 1};
  port.hubAcks = false;
  const QString op = acceptText("k");
  EXPECT_EQ(typed("k", op), SendResult::queued);
  ASSERT_EQ(port.hubSent.size(), 1u);
  clock.advance(Millis(200));  // the first flush
  ASSERT_TRUE(waitFor([&] { return port.hubSent.size() == 2u; }));
  EXPECT_TRUE(waitFor([&] { return !delivery->isFlushing(); }));
  EXPECT_EQ(statusOf(op), UserOperationStatus::queued);
  EXPECT_EQ(detailOf(op), QStringLiteral("Waiting for terminal input"));
  for (int delayMs : {250, 500, 1000, 2000, 2000}) {
    const std::size_t before = port.hubSent.size();
    clock.advance(Millis(delayMs - 1));
    settle();
    EXPECT_EQ(port.hubSent.size(), before) << delayMs;
    clock.advance(Millis(1));
    EXPECT_TRUE(waitFor([&] { return port.hubSent.size() == before + 1; })) << delayMs;
    EXPECT_TRUE(waitFor([&] { return !delivery->isFlushing(); }));
  }
  port.hubAcks = true;
  clock.advance(Millis(2000));
  ASSERT_TRUE(waitFor([&] { return statusOf(op) == UserOperationStatus::confirmed; }));
  EXPECT_EQ(delivery->retryCount(), 0);
  EXPECT_EQ(port.hubSent.back().kind, HubInputKind::literal);
  EXPECT_EQ(port.hubSent.back().node, QStringLiteral("node-c1"));
}

TEST_F(SessionInputDeliveryTest, SpecialKeysOverEachLink) {
  // Hub: names travel as "key", the carriage return as hex.
  port.state.connectionId = QStringLiteral("c1");
  port.state.ioMode = TerminalIOMode::hub;
  port.state.attach = AttachAttached{TerminalIOMode::hub, "c1", "main", 0, "%1", 1};
  auto key = start(delivery->sendSpecialKey("C-c", std::nullopt));
  auto cr = start(delivery->sendCarriageReturn(std::nullopt));
  ASSERT_TRUE(waitFor([&] { return key->has_value() && cr->has_value(); }));
  EXPECT_EQ(**key, SendResult::sent);
  ASSERT_EQ(port.hubSent.size(), 2u);
  EXPECT_EQ(port.hubSent[0].data, QStringLiteral("C-c"));
  EXPECT_EQ(port.hubSent[0].kind, HubInputKind::key);
  EXPECT_EQ(port.hubSent[1].data, QStringLiteral("0d"));
  EXPECT_EQ(port.hubSent[1].kind, HubInputKind::hex);

  // Daemon: bytes; while anything waits, keys queue as bytes and unknown names drop.
  ASSERT_TRUE(connected());
  port.attachDaemon(QStringLiteral("c1"));
  daemon.setInputAcks(peers::DaemonInputAckScript{QStringLiteral("rejected")});
  auto refusedCr = start(delivery->sendCarriageReturnToPane("%1", std::nullopt));
  ASSERT_TRUE(waitFor([&] { return refusedCr->has_value(); }));
  EXPECT_EQ(**refusedCr, SendResult::queued);  // a refused Enter waits, under its id
  const QString crId = QString::fromStdString(daemon.messagesOfType("Input")[0].map["delivery_id"]);
  EXPECT_EQ(delivery->queue().items().back().deliveryId, crId);
  struct Case {
    const char* what;
    std::function<QCoro::Task<SendResult>()> send;
    SendResult expected;
    std::optional<const char*> queuedBytes;
  };
  const Case cases[] = {
      {"special Up", [&] { return delivery->sendSpecialKey("Up", std::nullopt); }, SendResult::queued, "\x1b[A"},
      {"key Up", [&] { return delivery->sendKey("Up", false, std::nullopt); }, SendResult::queued, "\x1b[A"},
      {"unknown key", [&] { return delivery->sendKey("Nope", false, std::nullopt); }, SendResult::dropped,
       std::nullopt},
      {"unknown special", [&] { return delivery->sendSpecialKey("Nope", std::nullopt); }, SendResult::dropped,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = delivery->queue().items().size();
    auto out = start(c.send());
    ASSERT_TRUE(waitFor([&] { return out->has_value(); })) << c.what;
    EXPECT_EQ(**out, c.expected) << c.what;
    if (c.queuedBytes) {
      ASSERT_EQ(delivery->queue().items().size(), before + 1) << c.what;
      EXPECT_EQ(delivery->queue().items().back().data, QString::fromLatin1(*c.queuedBytes)) << c.what;
    } else {
      EXPECT_EQ(delivery->queue().items().size(), before) << c.what;
    }
  }
}

}  // namespace
}  // namespace wendrake
