/*
 * Feeds hand-made frames to a telemetry object and checks the two things it hands back: byte
 * totals per usage category and one JSON event per flushed bucket. The fixture's callbacks append
 * both to vectors, which the tests read after a record, a flushAll or a step of the fake clock. A
 * bucket is flushed by a frame that reaches a limit, by a timer or on request. The last test calls
 * the category function alone, with no bucket involved.
 */
#include <gtest/gtest.h>

#include "app/services/terminal/terminal_usage_telemetry.h"
#include "app/services/usage/data_usage_models.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

class TerminalUsageTelemetryTest : public ::testing::Test {
 protected:
  // The callbacks hold `this`, so the returned object must not outlive the fixture. `logging_` is
  // read at each call and not copied, which lets a test switch logging after construction.
  TerminalUsageTelemetry makeTelemetry() {
    return TerminalUsageTelemetry({
        .recordUsage = [this](UsageCategory c, qint64 rx) { usage_.push_back({c, rx}); },
        .loggingEnabled = [this] { return logging_; },
        .logAggregate = [this](const Json& ctx) { events_.push_back(ctx); },
    });
  }
  static TerminalUsageFrame frame(qint64 wire = 100, const char* kind = "output") {
    TerminalUsageFrame f;
    f.connectionId = QStringLiteral("c1");
    f.paneId = QStringLiteral("%1");
    f.transport = QStringLiteral("direct");
    f.frameKind = QString::fromLatin1(kind);
    f.wireBytes = wire;
    f.contentFrame = true;
    return f;
  }

  FakeClock clock_;
  bool logging_ = true;
  std::vector<std::pair<UsageCategory, qint64>> usage_;
  std::vector<Json> events_;
};

TEST_F(TerminalUsageTelemetryTest, ThresholdsFlushTheirBucket) {
  auto telemetry = makeTelemetry();
  // A frame without a transport opens no bucket, so the timer does not start and the 120 frames
  // counted below are not one off.
  TerminalUsageFrame ignored = frame();
  ignored.transport.clear();
  telemetry.record(ignored);
  EXPECT_FALSE(telemetry.timerRunning());

  // 119 frames stay in the bucket; the 120th flushes it with itself included: 120 * 100 = 12000
  // bytes. The clock has not moved, yet the duration is reported as 1 ms, not 0.
  for (int i = 0; i < 119; ++i) telemetry.record(frame());
  EXPECT_TRUE(usage_.empty());
  telemetry.record(frame());
  ASSERT_EQ(usage_.size(), 1u);
  EXPECT_EQ(usage_[0], std::make_pair(UsageCategory::terminalSnapshot, qint64(12000)));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]["reason"], "threshold");
  EXPECT_EQ(events_[0]["frames"], 120);
  EXPECT_EQ(events_[0]["duration_ms"], 1);

  clock_.advance(Millis(50));
  telemetry.record(frame());  // a new bucket with a new start
  EXPECT_EQ(telemetry.bucketCount(), 1);
  // Two frames are far below 120, so here it is the byte total that flushes: 100 + 262144 =
  // 262244, the large frame being counted in the bucket it closes.
  telemetry.record(frame(262144));
  ASSERT_EQ(usage_.size(), 2u);
  EXPECT_EQ(usage_[1].second, 262244);

  // Ten seconds with the timers held still: the bucket's next frame flushes it.
  telemetry.record(frame());
  clock_.suspend(Millis(10'000));
  telemetry.record(frame());
  ASSERT_EQ(usage_.size(), 3u);
  EXPECT_EQ(events_.back()["reason"], "threshold");
  EXPECT_EQ(events_.back()["duration_ms"], 10'000);
}

TEST_F(TerminalUsageTelemetryTest, PeriodicTimerStopsWhenNoBucketIsLeft) {
  auto telemetry = makeTelemetry();
  telemetry.record(frame());
  EXPECT_TRUE(telemetry.timerRunning());
  clock_.advance(Millis(10'000));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]["reason"], "periodic");
  // The timer's own flush removed the only bucket, so the timer must stop too; the clock shows
  // nothing left to wake up for.
  EXPECT_FALSE(telemetry.timerRunning());
  EXPECT_EQ(clock_.pendingTimers(), 0u);
}

TEST_F(TerminalUsageTelemetryTest, EpochsSyncModesAndLoggingOff) {
  logging_ = false;
  auto telemetry = makeTelemetry();
  auto withEpoch = [](std::optional<QString> epoch) {
    TerminalUsageFrame f = frame(10, "daemon_patch");
    f.streamEpoch = std::move(epoch);
    f.syncMode = QStringLiteral("rows");
    return f;
  };
  telemetry.record(withEpoch(QStringLiteral("e1")));
  telemetry.record(withEpoch(std::nullopt));
  telemetry.record(withEpoch(QStringLiteral("e1")));
  // Logging is off while the three frames are recorded and on only for the flush, yet the event
  // counts all 3. The frame without an epoch neither splits the bucket nor erases "e1".
  logging_ = true;
  telemetry.flushAll(QStringLiteral("app_lifecycle"));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]["stream_epoch"], "e1");
  EXPECT_EQ(events_[0]["sync_mode"], "rows");
  EXPECT_EQ(events_[0]["sync_modes"]["rows"], 3);

  logging_ = false;
  telemetry.record(withEpoch(QStringLiteral("e1")));
  telemetry.record(withEpoch(QStringLiteral("e2")));
  telemetry.flushAll(QStringLiteral("app_lifecycle"));
  EXPECT_EQ(events_.size(), 1u);  // nothing logged, bytes still counted
  ASSERT_EQ(usage_.size(), 2u);
  // Frames of epochs "e1" and "e2" come out as one entry of 10 + 10 = 20 bytes.
  EXPECT_EQ(usage_[1].second, 20);
}

TEST(TerminalUsageCategoryTest, FirstMatchingRuleWins) {
  struct Case {
    const char* transport;
    QStringList kinds;
    QStringList modes;
    UsageCategory category;
  };
  // The order of the rules shows in the rows with two kinds: "terminal_content" alone is a
  // snapshot, but together with "terminal_delta" it is a delta. "daemon_patch" is decided by its
  // sync mode, and the unknown kind "x" falls back to a snapshot.
  const Case cases[] = {
      {"direct", {"output", "vt_bytes"}, {}, UsageCategory::terminalVtBytes},
      {"hub_ws", {"terminal_content", "terminal_delta"}, {}, UsageCategory::terminalDelta},
      {"direct", {"daemon_patch"}, {"append"}, UsageCategory::terminalDelta},
      {"hub_ws", {"terminal_content_meta"}, {}, UsageCategory::terminalMetadata},
      {"direct", {"daemon_patch"}, {"meta"}, UsageCategory::terminalMetadata},
      {"hub_ws", {"terminal_content"}, {}, UsageCategory::terminalSnapshot},
      {"direct", {"daemon_checkpoint"}, {"checkpoint"}, UsageCategory::terminalStream},
      {"ssh_poll", {"x"}, {}, UsageCategory::terminalSnapshot},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalUsageCategory(QString::fromLatin1(c.transport), c.kinds, c.modes), c.category)
        << c.kinds.join(u',').toStdString();
  }
}

}  // namespace
}  // namespace wendrake
