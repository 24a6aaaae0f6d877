// The hub link of a starting client on the real event loop with the device's own
// network monitor: the resamples a start and a window activation make read the same
// network, and the first link stays up through them.
#include "app/services/hub/hub_link.h"
#include "app/services/network/network_monitor.h"
#include "runtime/core/log.h"
#include "tests/app/services/session/session_real_loop_fixture.h"

namespace wendrake {
namespace {

using HubNetworkStart = testing::SessionRealLoopTest;

TEST_F(HubNetworkStart, ResamplingAnUnchangedNetworkLeavesTheFirstLinkUp) {
  QStringList lines;
  const LogSink previous = setConsoleSink([&lines](LogLevel, const QString& line) { lines << line; });
  signIn(std::nullopt);
  ASSERT_TRUE(testing::waitFor([&] { return container->state(hubProvider).phase == HubPhase::protocolHealthy; }));
  auto* monitor = dynamic_cast<DeviceNetworkMonitor*>(container->read(networkMonitorProvider));
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(monitor->signature().has_value()) << "the first reading is in";
  const int epoch = monitor->epoch().value_or(0);

  // A start resumes the app once, and every activation of the window again.
  for (int resume = 0; resume < 3; ++resume) {
    auto resampled = testing::start(monitor->resample());
    ASSERT_TRUE(testing::waitFor([&] { return *resampled; }));
    (void)testing::pumpEvents(300);
  }
  EXPECT_GT(monitor->epoch().value_or(0), epoch) << "the monitor notified every reading";
  (void)testing::pumpEvents(static_cast<int>(kHubNetworkDebounce.count()) + 1500);

  setConsoleSink(previous);
  EXPECT_EQ(hub.connections().size(), 1u);
  EXPECT_TRUE(hub.connections().front().open);
  EXPECT_EQ(container->state(hubProvider).phase, HubPhase::protocolHealthy);
  EXPECT_EQ(container->state(hubProvider).channelGeneration, 1);
  EXPECT_TRUE(lines.filter(QStringLiteral("Network changed")).isEmpty()) << lines.join(u'\n').toStdString();
  EXPECT_FALSE(lines.filter(QStringLiteral("hub.network_unchanged")).isEmpty());
}

}  // namespace
}  // namespace wendrake
