#include "app/services/hub/hub_heartbeat.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <QStringList>

#include "app/services/hub/hub_send_path.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

// A link as the heartbeat sees it: open until it is reported dead, every frame
// encoded as the send path would put it on the wire.
class HeartbeatHarness {
 public:
  HeartbeatHarness()
      : heartbeat(HubHeartbeat::Hooks{
            .linkOpen = [this] { return open; },
            .send = [this](const Json& message) { sent.push_back(QString::fromUtf8(*HubSendPath::encode(message))); },
            .linkDead =
                [this] {
                  open = false;
                  deadAt.push_back(clock.monotonic());
                },
            .hubUrl = [] { return QStringLiteral("ws://127.0.0.1:9/ws"); },
            .recordDiag = [this](const QString& label, qint64 value) { diag.push_back({label, value}); },
            .faultInjectionTick = [this](Millis since) { ticks.push_back(since); },
        }) {}

  Json pong(qint64 seq, qint64 ts) const {
    Json frame = Json::object();
    frame["v"] = 1;
    frame["type"] = "pong";
    frame["seq"] = seq;
    frame["ts"] = ts;
    return frame;
  }
  qint64 wall() const { return clock.wallMillis(); }
  QStringList diagLabels() const {
    QStringList labels;
    for (const auto& [label, value] : diag) labels << label;
    return labels;
  }

  FakeClock clock;
  bool open = true;
  std::vector<QString> sent;
  std::vector<Millis> deadAt;
  std::vector<std::pair<QString, qint64>> diag;
  std::vector<Millis> ticks;
  HubHeartbeat heartbeat;
};

TEST(HubHeartbeat, FirstPingGoesOutAtOnceWithTheExactWireText) {
  HeartbeatHarness h;
  h.heartbeat.start();
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0], QStringLiteral(R"({"v":1,"type":"ping","ts":%1,"seq":1})").arg(h.wall()));
  h.clock.advance(Millis(5'000));
  ASSERT_EQ(h.sent.size(), 2u);
  EXPECT_EQ(h.sent[1], QStringLiteral(R"({"v":1,"type":"ping","ts":%1,"seq":2})").arg(h.wall()));
}

TEST(HubHeartbeat, ASilentHubIsDeadFifteenSecondsAfterTheOpen) {
  HeartbeatHarness h;
  h.heartbeat.start();
  h.clock.advance(Millis(9'999));
  EXPECT_EQ(h.sent.size(), 2u);
  EXPECT_TRUE(h.diag.empty());
  h.clock.advance(Millis(1));
  EXPECT_EQ(h.sent.size(), 3u);
  EXPECT_EQ(h.diagLabels(), QStringList{QStringLiteral("miss:c=1:out=1")});
  EXPECT_TRUE(h.deadAt.empty());

  h.clock.advance(Millis(5'000));
  EXPECT_EQ(h.sent.size(), 3u) << "no ping once the link is found dead";
  ASSERT_EQ(h.deadAt, std::vector<Millis>{Millis(15'000)});
  EXPECT_EQ(h.diagLabels(),
            (QStringList{QStringLiteral("miss:c=1:out=1"), QStringLiteral("miss:c=2:out=1"), QStringLiteral("zombie:c=2")}));
  EXPECT_EQ(h.diag.back().second, 5'000);
  EXPECT_EQ(h.heartbeat.consecutiveMissedPongs(), 0);

  h.clock.advance(Millis(30'000));
  EXPECT_EQ(h.sent.size(), 3u) << "the ping timer stops re-arming while the link is down";
  EXPECT_EQ(h.deadAt.size(), 1u);
}

TEST(HubHeartbeat, AnsweredPingsNeverMissAndKeepTheRestingInterval) {
  HeartbeatHarness h;
  h.heartbeat.start();
  for (int seq = 1; seq <= 12; ++seq) {
    const qint64 sentAt = h.wall();
    h.clock.advance(Millis(300));
    h.heartbeat.onPong(h.pong(seq, sentAt));
    h.clock.advance(Millis(4'700));
  }
  EXPECT_TRUE(h.diagLabels().filter(QStringLiteral("miss:")).isEmpty());
  EXPECT_TRUE(h.deadAt.empty());
  EXPECT_EQ(h.heartbeat.interval(), kHubPingInterval);
  EXPECT_EQ(h.heartbeat.rttSamples().front(), 300);
}

TEST(HubHeartbeat, OneMissThenAPongKeepsTheLinkAlive) {
  HeartbeatHarness h;
  h.heartbeat.start();
  h.clock.advance(Millis(10'000));  // ping 1 missed, ping 3 out
  ASSERT_EQ(h.heartbeat.consecutiveMissedPongs(), 1);
  h.heartbeat.onPong(h.pong(2, h.wall() - 5'000));
  EXPECT_EQ(h.heartbeat.consecutiveMissedPongs(), 0);
  h.heartbeat.onPong(h.pong(3, h.wall()));
  h.clock.advance(Millis(10'000));
  EXPECT_TRUE(h.deadAt.empty());
}

TEST(HubHeartbeat, PongsThatDoNotMatchAnOutstandingPingAreIgnored) {
  struct Case {
    const char* what;
    Json frame;
  };
  HeartbeatHarness h;
  h.heartbeat.start();
  h.clock.advance(Millis(10'000));  // ping 1 declared missed; 2 and 3 outstanding
  const qint64 now = h.wall();
  Json noSeq = Json::object();
  noSeq["ts"] = now;
  Json nullTs = Json::object();
  nullTs["seq"] = 2;
  nullTs["ts"] = nullptr;
  const std::vector<Case> cases = {
      {"late pong of a missed ping", h.pong(1, now - 10'000)},
      {"unknown seq", h.pong(99, now)},
      {"no seq", noSeq},
      {"null ts", nullTs},
  };
  for (const Case& c : cases) {
    h.heartbeat.onPong(c.frame);
    EXPECT_EQ(h.heartbeat.consecutiveMissedPongs(), 1) << c.what;
    EXPECT_EQ(h.heartbeat.outstandingPings(), 2u) << c.what;
  }
  EXPECT_TRUE(h.heartbeat.rttSamples().empty());

  Json textSeq = Json::object();
  textSeq["seq"] = "2";
  textSeq["ts"] = now;
  EXPECT_THROW(h.heartbeat.onPong(textSeq), std::runtime_error);

  // A clock that went back gives no sample but still answers the ping.
  h.heartbeat.onPong(h.pong(2, now + 1'000));
  EXPECT_EQ(h.heartbeat.consecutiveMissedPongs(), 0);
  EXPECT_EQ(h.heartbeat.outstandingPings(), 1u);
  EXPECT_TRUE(h.heartbeat.rttSamples().empty());
}

TEST(HubHeartbeat, KeepsTheLastFortyRoundTrips) {
  HeartbeatHarness h;
  h.heartbeat.start();
  for (int seq = 1; seq <= 41; ++seq) {
    const qint64 sentAt = h.wall();
    h.clock.advance(Millis(seq));
    h.heartbeat.onPong(h.pong(seq, sentAt));
    h.clock.advance(Millis(5'000 - seq));
  }
  ASSERT_EQ(h.heartbeat.rttSamples().size(), kHubRttSamplesKept);
  EXPECT_EQ(h.heartbeat.rttSamples().front(), 2);
  EXPECT_EQ(h.heartbeat.rttSamples().back(), 41);
}

TEST(HubHeartbeat, AggregateLine) {
  struct Case {
    const char* what;
    std::vector<qint64> rtts;  // answered pings, in order
    int misses;
    QString label;
    qint64 value;
  };
  const std::vector<Case> cases = {
      {"only misses", {}, 2, QStringLiteral("health:n=0:miss=2:p95=-1"), -1},
      {"one sample", {40}, 0, QStringLiteral("health:n=1:miss=0:p95=40"), 40},
      {"four samples", {30, 10, 40, 20}, 0, QStringLiteral("health:n=4:miss=0:p95=40"), 30},
  };
  for (const Case& c : cases) {
    HeartbeatHarness h;
    h.heartbeat.start();
    qint64 seq = 1;
    for (qint64 rtt : c.rtts) {
      const qint64 sentAt = h.wall();
      h.clock.advance(Millis(rtt));
      h.heartbeat.onPong(h.pong(seq++, sentAt));
      h.clock.advance(Millis(5'000 - rtt));
    }
    if (c.misses > 0) h.clock.advance(Millis(15'000 - 5'000 * qint64(c.rtts.size())));
    h.diag.clear();
    h.heartbeat.emitAggregate();
    ASSERT_EQ(h.diag.size(), 1u) << c.what;
    EXPECT_EQ(h.diag[0].first, c.label) << c.what;
    EXPECT_EQ(h.diag[0].second, c.value) << c.what;
  }

  HeartbeatHarness idle;
  idle.heartbeat.start();
  idle.heartbeat.emitAggregate();
  EXPECT_TRUE(idle.diag.empty()) << "nothing to say without samples or misses";
}

TEST(HubHeartbeat, StartForgetsThePreviousConnection) {
  HeartbeatHarness h;
  h.heartbeat.start();
  h.clock.advance(Millis(10'000));
  h.heartbeat.start();
  EXPECT_EQ(h.heartbeat.consecutiveMissedPongs(), 0);
  EXPECT_EQ(h.heartbeat.outstandingPings(), 1u);
  EXPECT_EQ(h.sent.back(), QStringLiteral(R"({"v":1,"type":"ping","ts":%1,"seq":1})").arg(h.wall()));
}

TEST(HubHeartbeat, FaultInjectionTicksEveryFiveSeconds) {
  HeartbeatHarness h;
  h.heartbeat.startFaultInjectionTick();
  h.clock.advance(Millis(15'000));
  EXPECT_EQ(h.ticks, (std::vector<Millis>{Millis(5'000), Millis(5'000), Millis(5'000)}));
}

}  // namespace
}  // namespace wendrake
