// A keystroke sent but not acknowledged when the link drops is sent again once the
// link is back, whether by the client's replay after "AuthOk" or by the session's
// queue once the ack wait ran out. A daemon that de-duplicates by sequence number
// must see the number it first came with; the test daemon's ledger shows it written
// once.
#include <gtest/gtest.h>

#include "tests/app/services/session/input_integrity_fixture.h"

namespace wendrake {
namespace {

using testing::waitFor;

class InputReplayNumberTest : public testing::InputIntegrityFixture {};

TEST_F(InputReplayNumberTest, AnInputHeldOverADropGoesAgainUnderItsNumber) {
  struct Case {
    const char* name;
    Millis down;  // how long the link stays down
  };
  const Case cases[] = {
      {"back before the ack wait ends: the replay", Millis(500)},
      {"back after the ack wait ran out: the queue", Millis(2500)},
  };
  ASSERT_TRUE(switchTo(QStringLiteral("A")));
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++run;
    ASSERT_EQ(client->state(), DaemonConnectionState::authenticated);
    // Warm: the counter has moved on, as it has in a session that has been typed in.
    const QString warm = QStringLiteral("warm-%1").arg(run);
    EXPECT_EQ(typed(warm, accept(QStringLiteral("A"), warm)), SendResult::sent);

    daemon.setInputAcks(std::nullopt);
    const QString text = QStringLiteral("held-%1").arg(run);
    const std::size_t before = daemon.messagesOfType(QStringLiteral("Input")).size();
    auto out = type(text, accept(QStringLiteral("A"), text));
    ASSERT_TRUE(received(QStringLiteral("Input"), before + 1));
    const peers::DaemonMessage first = daemon.messagesOfType(QStringLiteral("Input"))[before];
    ASSERT_EQ(peers::TestDaemon::inputText(first.map), text);
    const Json deliveryId = first.map["delivery_id"];
    const Json seq = first.map["client_seq"];

    daemon.abortAll();
    ASSERT_TRUE(waitFor([&] { return client->state() == DaemonConnectionState::disconnected; }));
    pass(c.down);
    daemon.setInputAcks(peers::DaemonInputAckScript{});
    ASSERT_TRUE(connectLink(QStringLiteral("A")));
    // The daemon may have written the first send without answering it: wait for the
    // send after the drop itself.
    auto sends = [&] {
      std::vector<Json> out;
      for (const peers::DaemonMessage& m : daemon.messagesOfType(QStringLiteral("Input"))) {
        if (m.map.value("delivery_id", Json()) == deliveryId) out.push_back(m.map);
      }
      return out;
    };
    for (int i = 0; i < 300 && sends().size() < 2; ++i) pass(Millis(100));
    ASSERT_GE(sends().size(), 2u) << "sent again after the drop";
    ASSERT_TRUE(waitFor([&] { return out->has_value(); }));

    EXPECT_EQ(ledger[QStringLiteral("A")].count(text), 1);
    for (const Json& m : sends()) EXPECT_EQ(m.value("client_seq", Json()), seq) << json::dump(m);
  }
}

}  // namespace
}  // namespace wendrake
