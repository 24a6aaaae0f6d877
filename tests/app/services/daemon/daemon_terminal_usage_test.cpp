// The daemon link's terminal frames reach terminal usage telemetry, which counts them
// as data usage and reports each bucket as one "terminal.usage"/"aggregate" event.
#include <gtest/gtest.h>

#include "app/services/terminal/terminal_usage_telemetry.h"
#include "app/services/usage/data_usage_models.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"

namespace wendrake {
namespace {

using testing::waitFor;

// Drives one pane's frames from the test daemon through the client's usage sink into a telemetry
// object whose outputs are captured in local vectors. Frames gather in a bucket until a flush,
// which yields one aggregate event and one data usage record, so the checks come after it. The
// last part calls the process-wide sinks directly, with no daemon involved, and watches the bucket
// count of the shared telemetry.
class DaemonTerminalUsageTest : public testing::DaemonLinkFixture {};

TEST_F(DaemonTerminalUsageTest, ScreensJournalsAndRawBytesOfThePaneAreCounted) {
  std::vector<std::pair<UsageCategory, qint64>> recorded;
  std::vector<Json> events;
  TerminalUsageTelemetry telemetry({
      .recordUsage = [&](UsageCategory category, qint64 rx) { recorded.emplace_back(category, rx); },
      .loggingEnabled = [] { return true; },
      .logAggregate = [&](const Json& ctx) { events.push_back(ctx); },
  });
  int frames = 0;
  impl().sinks.terminalUsage = [&](const DaemonTerminalUsage& u) {
    ++frames;
    recordDaemonTerminalUsage(telemetry, u);
  };
  ASSERT_TRUE(connected());
  daemon.send(peers::TestDaemon::outputFrame(QStringLiteral("%1"), QStringLiteral("hello")));
  daemon.send(Json{{"type", "VtBytes"}, {"pane_id", "%1"}, {"data", Json::array({97, 98, 99})}});
  daemon.send(peers::TestDaemon::journal(QStringLiteral("%1"), QByteArray("ls\r\n"), 7, QStringLiteral("e1")));
  // Frames arrive asynchronously, so flushing before the third would leave it out of the event
  // checked below.
  ASSERT_TRUE(waitFor([&] { return frames == 3; }));
  telemetry.flushAll(QStringLiteral("app_lifecycle"));

  ASSERT_EQ(events.size(), 1u);
  const Json& ctx = events[0];
  EXPECT_EQ(ctx["reason"], "app_lifecycle");
  EXPECT_FALSE(ctx["transport"].get<std::string>().empty());
  EXPECT_EQ(ctx["connection_id"], "c1");
  EXPECT_EQ(ctx["pane_id"], "%1");
  EXPECT_EQ(ctx["frames"], 3);
  // Three kinds for the same pane still share one bucket: 1 + 1 + 1 gives the 3 in "frames".
  EXPECT_EQ(ctx["frame_kinds"], (Json{{"output", 1}, {"vt_bytes", 1}, {"daemon_journal", 1}}));
  EXPECT_EQ(ctx["sync_mode"], "journal");
  // Of the three frames sent, just the journal one was given 7 and "e1".
  EXPECT_EQ(ctx["first_seq"], 7);
  EXPECT_EQ(ctx["stream_epoch"], "e1");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].first, UsageCategory::terminalVtBytes);
  EXPECT_EQ(recorded[0].second, ctx["wire_bytes"].get<qint64>());
  EXPECT_GT(recorded[0].second, 0);

  // The application's clients report into the process-wide telemetry.
  TerminalUsageTelemetry& shared = TerminalUsageTelemetry::instance();
  // The singleton outlives a single test and may already hold buckets, so the check is relative;
  // the unusual pane id keeps this frame out of an existing one.
  const int before = shared.bucketCount();
  DaemonClientSinks::process().terminalUsage({.connectionId = QStringLiteral("c1"),
                                              .contentBytes = 5,
                                              .payloadBytes = 5,
                                              .kind = QStringLiteral("output"),
                                              .paneId = QStringLiteral("%usage-test"),
                                              .transport = QStringLiteral("daemon_ws"),
                                              .wireBytes = 40});
  EXPECT_EQ(shared.bucketCount(), before + 1);
  shared.flushAll(QStringLiteral("test"));
  // Zero, not `before`: the flush empties buckets left by earlier tests too.
  EXPECT_EQ(shared.bucketCount(), 0);
}

}  // namespace
}  // namespace wendrake
