/*
 * Drives HubSendPath in both directions: how an outgoing message becomes a text frame, and how
 * many bytes each direction books under which usage category. The fixture tests collect what the
 * path's callback reports in `recorded` and compare it with what a fake sink was given. The table
 * tests call the two static category functions on their own. The session test joins the path to a
 * real QWebSocket, a local test hub and a DataUsageService, then builds a second service on the
 * same file to see that the totals were stored.
 */
#include "app/services/hub/hub_send_path.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include <QWebSocket>

#include "app/services/usage/data_usage_service.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::waitFor;

// One call of the usage callback. The defaulted comparison covers the three fields, so a test can
// compare a whole vector of calls, order included.
struct Recorded {
  UsageCategory category;
  qint64 rx;
  qint64 tx;
  bool operator==(const Recorded&) const = default;
};

// Keeps the frames it is handed and can be told to fail, which lets a test see both that a send
// was attempted and what the caller made of the exception.
class RecordingSink final : public HubFrameSink {
 public:
  void sendTextFrame(const QString& text) override {
    frames.push_back(text);
    // Thrown only after the frame is stored, so `frames` counts attempts and not successes.
    // Throwing first would leave nothing to tell a failed send from a skipped one.
    if (throws) throw std::runtime_error("channel closed");
  }
  std::vector<QString> frames;
  bool throws = false;
};

class HubSendPathTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The clock and `recorded` therefore
  // exist before `path`, whose callback writes into `recorded`, and outlive it.
  FakeClock clock;
  std::vector<Recorded> recorded;
  HubSendPath path{[this](UsageCategory c, qint64 rx, qint64 tx) { recorded.push_back({c, rx, tx}); }};
};

TEST_F(HubSendPathTest, PutsTheVersionFirstAndCountsTheTextAsSent) {
  RecordingSink sink;
  path.setSink(&sink);
  // Key order is part of the expected text: the version goes in front and type, ts and seq stay in
  // the order they were parsed.
  EXPECT_TRUE(path.send(Json::parse(R"({"type":"ping","ts":1,"seq":2})")));
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(sink.frames[0], R"({"v":1,"type":"ping","ts":1,"seq":2})");
  // size() counts UTF-16 units, which equals the UTF-8 byte count here because this frame is plain
  // ASCII: 36 units, 36 bytes.
  EXPECT_EQ(recorded, (std::vector<Recorded>{{UsageCategory::hubKeepalive, 0, sink.frames[0].size()}}));

  // The accented letter is one unit in a QString but two bytes in UTF-8, so a count taken from
  // size() would come out one short if the letter goes out unescaped.
  path.send(Json::parse(R"({"type":"terminal_input","text":"é"})"));
  EXPECT_EQ(recorded.back().tx, sink.frames.back().toUtf8().size()) << "UTF-8 bytes, not characters";
}

TEST_F(HubSendPathTest, CountsWithoutAChannelAndIgnoresAFailingOne) {
  // No sink has been set yet, and the message is still booked. A caller can't read the tx totals
  // as proof of delivery.
  path.send(Json{{"type", "client_register"}});
  EXPECT_EQ(recorded.size(), 1u) << "counted before the first connect";

  RecordingSink sink;
  sink.throws = true;
  path.setSink(&sink);
  // The result is true although the sink throws. It says that the message could be encoded, not
  // that it reached anyone, and the exception stays inside send().
  EXPECT_TRUE(path.send(Json{{"type", "seen"}}));
  EXPECT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(recorded.back().category, UsageCategory::hubAttention);

  // Two ways to be unencodable: an array has no place for the version key, and the byte 0xff can't
  // occur in valid UTF-8. Both must return false before the sink or the callback is touched, so
  // the counts stay at one frame and two records (client_register and seen).
  EXPECT_FALSE(path.send(Json::array({1, 2})));
  EXPECT_FALSE(path.send(Json{{"type", "terminal_input"}, {"text", std::string("\xff")}}));
  EXPECT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(recorded.size(), 2u) << "what cannot be encoded is neither sent nor counted";
}

// Pins the category of each listed outgoing type. The last row, a message with no type at all,
// gets the same hubMessages category as an outgoing pong.
TEST(HubSendPathCategories, OutgoingByType) {
  const struct {
    std::optional<QString> type;
    UsageCategory category;
  } cases[] = {
      {QStringLiteral("request_pane_content"), UsageCategory::terminalPreload},
      {QStringLiteral("terminal_input"), UsageCategory::terminalInput},
      {QStringLiteral("tmux_session_rename"), UsageCategory::terminalInput},
      {QStringLiteral("tmux_session_merge"), UsageCategory::terminalInput},
      {QStringLiteral("agent_intent"), UsageCategory::terminalInput},
      {QStringLiteral("subscribe_terminal"), UsageCategory::hubSubscription},
      {QStringLiteral("unsubscribe_terminal"), UsageCategory::hubSubscription},
      {QStringLiteral("terminal_resume"), UsageCategory::hubSubscription},
      {QStringLiteral("resume_terminal"), UsageCategory::hubSubscription},
      {QStringLiteral("ping"), UsageCategory::hubKeepalive},
      {QStringLiteral("dismiss"), UsageCategory::hubAttention},
      {QStringLiteral("seen"), UsageCategory::hubAttention},
      {QStringLiteral("focus"), UsageCategory::hubAttention},
      {QStringLiteral("connect"), UsageCategory::hubControl},
      {QStringLiteral("provision_ack"), UsageCategory::provisioning},
      {QStringLiteral("client_register"), UsageCategory::auth},
      {QStringLiteral("device_command_result"), UsageCategory::hubMessages},
      {QStringLiteral("pong"), UsageCategory::hubMessages},
      {std::nullopt, UsageCategory::hubMessages},
  };
  // The type is streamed into the failure text, since the line number alone would be the same for
  // each row.
  for (const auto& c : cases) {
    EXPECT_EQ(HubSendPath::outgoingCategory(c.type), c.category) << c.type.value_or("(none)").toStdString();
  }
}

// Direction matters, so the two tables can't be merged: ping is hubKeepalive going out but
// hubControl coming in, while pong is hubMessages going out and hubKeepalive coming in.
TEST(HubSendPathCategories, IncomingByType) {
  const struct {
    std::optional<QString> type;
    // nullopt means that the send path books nothing for the frame. The three terminal content
    // types are in that group.
    std::optional<UsageCategory> category;
  } cases[] = {
      {QStringLiteral("terminal_content"), std::nullopt},
      {QStringLiteral("terminal_delta"), std::nullopt},
      {QStringLiteral("terminal_content_meta"), std::nullopt},
      {QStringLiteral("pane_content_response"), UsageCategory::terminalPreload},
      {QStringLiteral("tree_snapshot"), UsageCategory::sessionTreeHubPush},
      {QStringLiteral("presence_update"), UsageCategory::sessionTreeHubPush},
      {QStringLiteral("briefing"), UsageCategory::briefing},
      {QStringLiteral("app_update"), UsageCategory::updateChecks},
      {QStringLiteral("quindle"), UsageCategory::audio},
      {QStringLiteral("provision_proposal"), UsageCategory::provisioning},
      {QStringLiteral("phone_log_request"), UsageCategory::provisioning},
      {QStringLiteral("pong"), UsageCategory::hubKeepalive},
      {QStringLiteral("terminal_resume_ack"), UsageCategory::hubSubscription},
      {QStringLiteral("attention"), UsageCategory::hubAttention},
      {QStringLiteral("commands"), UsageCategory::hubCommands},
      {QStringLiteral("agent_prompts"), UsageCategory::hubCommands},
      {QStringLiteral("terminal_input_ack"), UsageCategory::terminalInput},
      {QStringLiteral("tmux_session_rename_ack"), UsageCategory::terminalInput},
      {QStringLiteral("tmux_session_merge_ack"), UsageCategory::terminalInput},
      {QStringLiteral("agent_intent_response"), UsageCategory::terminalInput},
      {QStringLiteral("tessarch_context_preview"), UsageCategory::hubMessages},
      {QStringLiteral("register_ack"), UsageCategory::hubMessages},
      {QStringLiteral("protocol_error"), UsageCategory::hubMessages},
      {QStringLiteral("device_command"), UsageCategory::hubControl},
      {QStringLiteral("ping"), UsageCategory::hubControl},
      {std::nullopt, UsageCategory::hubControl},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HubSendPath::incomingCategory(c.type), c.category) << c.type.value_or("(none)").toStdString();
  }
}

// Follows inbound frames into two separate records: the callback, which gets only categorised
// frames, and the hourly tally, which is kept per type and also holds frames without a category.
TEST_F(HubSendPathTest, InboundFramesAreTalliedPerTypeForAnHour) {
  path.recordIncoming(QStringLiteral("pong"), 20);
  path.recordIncoming(QStringLiteral("terminal_delta"), 300);
  path.recordIncoming(std::nullopt, 5);
  path.recordIncoming(QStringLiteral("pong"), 22);
  // A frame of zero bytes leaves no trace in either record: the callback list below has two pong
  // entries, and the tally says 2 frames.
  path.recordIncoming(QStringLiteral("pong"), 0);
  // The 300 bytes of terminal_delta are absent because that type has no category. The frame
  // without a type is booked as hubControl.
  EXPECT_EQ(recorded, (std::vector<Recorded>{{UsageCategory::hubKeepalive, 20, 0},
                                             {UsageCategory::hubControl, 5, 0},
                                             {UsageCategory::hubKeepalive, 22, 0}}));
  using Tally = std::vector<std::pair<QString, HubTypeUsage>>;
  // pong adds up to 20 + 22 = 42 bytes in 2 frames. The untyped frame is listed under the name
  // "unknown".
  EXPECT_EQ(path.hourlyTally(), (Tally{{QStringLiteral("pong"), {42, 2}},
                                       {QStringLiteral("terminal_delta"), {300, 1}},
                                       {QStringLiteral("unknown"), {5, 1}}}));
  // One millisecond short of an hour after the first frames, so the next pong still joins the old
  // tally: 42 + 1 = 43 bytes, 3 frames.
  clock.advance(Millis(3'599'999));
  path.recordIncoming(QStringLiteral("pong"), 1);
  EXPECT_EQ(path.hourlyTally().front().second, (HubTypeUsage{43, 3}));
  // Now the full 3,600,000 ms have passed and the next frame starts an empty tally. Even the pong
  // of one millisecond ago is gone, so this is a fixed hour that is cleared as a whole, not a
  // sliding one.
  clock.advance(Millis(1));
  path.recordIncoming(QStringLiteral("attention"), 9);
  EXPECT_EQ(path.hourlyTally(), (Tally{{QStringLiteral("attention"), {9, 1}}}));
}

// A WebSocket to the test hub standing in for the hub link's channel.
class SocketSink final : public HubFrameSink {
 public:
  void sendTextFrame(const QString& text) override { socket.sendTextMessage(text); }
  QWebSocket socket;
};

// Keeps its own sum of the bytes per category while a session runs, then checks that a second
// service reading the same file arrives at the same sums.
TEST(HubSendPathSession, BytesOfAHubSessionLandInTheirCategoriesAndSurviveARestart) {
  FakeClock clock;
  const QString file = testing::freshFolder(QStringLiteral("hub-usage")) + QStringLiteral("/minute_buckets.jsonl");
  // Gives a constant answer, so the stored buckets can be checked for one known network whatever
  // the machine running the test is connected to.
  struct FixedNetwork final : UsageNetworkProbe {
    UsageNetwork current() override { return UsageNetwork::ethernet; }
  };
  // Called once for the session and once for the restart. Both services share `file` and the
  // client id, which is how the second one finds what the first one saved.
  auto makeService = [&] {
    auto service = std::make_unique<DataUsageService>(file, std::make_unique<NoTrafficCounters>(),
                                                      std::make_unique<FixedNetwork>());
    service->setClientIdOverride(QStringLiteral("client-1"));
    auto init = testing::start(service->init());
    // The started init is driven by the fake clock, so its result is read only after this flush.
    clock.flush();
    EXPECT_TRUE(init->has_value() && (*init)->ok());
    return service;
  };
  std::map<UsageCategory, std::pair<qint64, qint64>> expected;  // rx, tx

  {
    // The block ends the first service, the socket and the hub before the restart, so the second
    // service can't draw on anything but the file.
    auto service = makeService();
    HubSendPath path([&](UsageCategory c, qint64 rx, qint64 tx) { service->recordBytes(c, rx, tx); });

    peers::TestHub hub;
    ASSERT_NE(hub.listen(), 0);
    // Four replies to one message, chosen to cover different cases: two with categories of their
    // own, one that is not booked here, and one without a type.
    hub.onMessage(QStringLiteral("client_register"), [](const peers::HubWsMessage&) {
      return std::vector<Json>{Json{{"v", 1}, {"type", "register_ack"}, {"protocol", {{"ok", true}}}},
                               Json{{"v", 1}, {"type", "tree_snapshot"}, {"nodes", Json::array()}},
                               Json{{"v", 1}, {"type", "terminal_delta"}, {"rows", Json::array({"x"})}},
                               Json{{"v", 1}, {"note", "a frame without a type"}}};
    });
    hub.onMessage(QStringLiteral("ping"), [](const peers::HubWsMessage& m) {
      return std::vector<Json>{Json{{"v", 1}, {"type", "pong"}, {"seq", m.json->at("seq")}, {"ts", m.json->at("ts")}}};
    });
    hub.onMessage(QStringLiteral("terminal_input"), [](const peers::HubWsMessage&) {
      return std::vector<Json>{Json{{"v", 1}, {"type", "terminal_input_ack"}, {"ok", true}}};
    });

    SocketSink sink;
    int received = 0;
    // Does the receiving side's work by hand: parse, read the type, measure, record. `expected` is
    // fed from the same byte count but bypasses the path and the service.
    QObject::connect(&sink.socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
      const std::optional<Json> frame = json::parse(text.toUtf8());
      const std::optional<QString> type = frame ? json::readQString(*frame, "type") : std::nullopt;
      const qint64 bytes = HubSendPath::wireBytes(text);
      path.recordIncoming(type, bytes);
      // The check keeps terminal_delta from creating an entry, since operator[] on the map would
      // add one for it.
      if (auto category = HubSendPath::incomingCategory(type)) expected[*category].first += bytes;
      ++received;
    });
    sink.socket.open(QUrl(hub.wsUrl()));
    ASSERT_TRUE(waitFor([&] { return sink.socket.state() == QAbstractSocket::ConnectedState; }));
    // Set only once the socket is connected, because a frame handed to the sink earlier could not
    // go out.
    path.setSink(&sink);

    const auto send = [&](const Json& message) {
      path.send(message);
      // The message is encoded a second time to learn its size with the version key included.
      // Dereferencing the result is valid because the messages below are objects with valid text.
      expected[HubSendPath::outgoingCategory(json::readQString(message, "type"))].second +=
          HubSendPath::encode(message)->size();
    };
    send(Json{{"type", "ping"}, {"ts", clock.wallMillis()}, {"seq", 1}});
    send(Json{{"type", "client_register"}, {"client_id", "client-1"}, {"access_token", "t"}});
    send(Json{{"type", "terminal_input"}, {"pane_id", "%1"}, {"text", "ls\r"}});
    send(Json{{"note", "no type"}});
    // Six replies are due: four to client_register, one to ping and one to terminal_input. No
    // handler is registered for the message without a type.
    ASSERT_TRUE(waitFor([&] { return received == 6; }));
    sink.socket.close();
    // Saved explicitly while the service is alive, after the last frame has been counted.
    ASSERT_TRUE(service->save().ok());
  }

  // The six are hubKeepalive, auth, terminalInput, hubMessages, sessionTreeHubPush and hubControl.
  // Three of them, such as hubKeepalive with ping out and pong in, have bytes in both directions.
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_EQ(expected.count(UsageCategory::terminalDelta), 0u);
  EXPECT_GT(expected[UsageCategory::hubControl].first, 0) << "the frame without a type";
  EXPECT_GT(expected[UsageCategory::hubMessages].second, 0) << "the message without a type";

  auto restarted = makeService();
  std::map<UsageCategory, std::pair<qint64, qint64>> stored;
  // Summed over all buckets, so the comparison holds however the traffic was divided among them.
  for (const auto& bucket : restarted->buckets()) {
    EXPECT_EQ(bucket.ownerClientId, "client-1");
    EXPECT_EQ(bucket.network, UsageNetwork::ethernet);
    for (const auto& [category, bytes] : bucket.categories) {
      stored[category].first += bytes.rxBytes;
      stored[category].second += bytes.txBytes;
    }
  }
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace wendrake
