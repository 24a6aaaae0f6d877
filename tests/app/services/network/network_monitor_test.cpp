/*
 * Drives DeviceNetworkMonitor with scripted readings on a fake clock and checks its epoch, status,
 * signature, change events and telemetry. The fixture subscribes to both streams before it starts
 * the monitor, so anything published during the start would be recorded too. Later readings go in
 * through notify, which flushes the clock before the test looks at the results.
 */
#include <gtest/gtest.h>

#include "app/services/network/network_monitor.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

class ScriptedConnectivity final : public ConnectivitySource {
 public:
  QStringList reading;
  bool fails = false;
  QCoro::Task<QStringList> current() override {
    // The co_return below makes this a coroutine, so the exception travels in the task and reaches
    // whoever awaits it, not the plain call.
    if (fails) throw std::runtime_error("no platform");
    co_return reading;
  }
  Stream<QStringList>& changes() override { return changes_; }
  Stream<QStringList> changes_;
};

struct MonitorFixture {
  explicit MonitorFixture(QStringList first, bool fails = false) {
    auto s = std::make_unique<ScriptedConnectivity>();
    s->reading = std::move(first);
    s->fails = fails;
    // Ownership moves to the monitor below; this raw pointer stays usable only while the source it
    // points to lives.
    source = s.get();
    monitor = std::make_unique<DeviceNetworkMonitor>(
        std::move(s), [this](const QString& src, const QString& ev, const Json& ctx) {
          telemetry.push_back(src + "/" + ev + " " + QString::fromStdString(ctx.dump()));
        });
    statusSub = monitor->statusStream().listen([this](NetworkStatus st) { statuses.push_back(st); });
    changeSub = monitor->networkChangedStream().listen([this](const NetworkChange&) { ++changes; });
    auto done = testing::start(monitor->start());
    clock.flush();
    // The start has to complete even when the first reading throws.
    EXPECT_TRUE(*done);
  }
  void notify(QStringList reading) {
    source->changes_.add(reading);
    clock.flush();
  }
  FakeClock clock;
  ScriptedConnectivity* source = nullptr;
  std::unique_ptr<DeviceNetworkMonitor> monitor;
  std::vector<NetworkStatus> statuses;
  int changes = 0;
  QStringList telemetry;
  // Declared last, so the subscriptions are destroyed first, before the monitor and the counters
  // their callbacks write to.
  Subscription statusSub, changeSub;
};

// The first reading sets epoch 1 silently: no status, change event or telemetry goes out for it.
TEST(NetworkMonitorTest, EpochRisesWithEveryReadingAfterTheFirst) {
  MonitorFixture f({"wifi"});
  EXPECT_EQ(f.monitor->epoch(), 1);
  EXPECT_EQ(f.monitor->status(), NetworkStatus::online);
  EXPECT_EQ(f.monitor->networkSignature(), "wifi");
  EXPECT_EQ(f.changes, 0);
  EXPECT_TRUE(f.telemetry.isEmpty());
  EXPECT_TRUE(f.statuses.empty());

  f.notify({"none"});
  EXPECT_EQ(f.monitor->epoch(), 2);
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.statuses, std::vector<NetworkStatus>{NetworkStatus::offline});
  EXPECT_EQ(f.telemetry.last(),
            R"(network.type/changed {"from":"wifi","to":"none","type_changed":true,"epoch":2})");

  // A repeated reading still raises the epoch and counts as a change; only the status stream stays
  // quiet, as the status is offline already.
  f.notify({"none"});
  EXPECT_EQ(f.monitor->epoch(), 3);
  EXPECT_EQ(f.changes, 2);
  EXPECT_TRUE(f.telemetry.last().contains(R"("type_changed":false)"));
  EXPECT_EQ(f.statuses.size(), 1u);

  f.notify({"ethernet", "vpn"});
  EXPECT_EQ(f.monitor->networkSignature(), "ethernet,vpn");
  // Only the order differs from the reading before, and that is enough for type_changed to be
  // true.
  f.notify({"vpn", "ethernet"});
  EXPECT_TRUE(f.telemetry.last().contains(R"("type_changed":true)"));
  EXPECT_EQ(f.statuses.back(), NetworkStatus::online);

  f.source->reading = {"vpn", "ethernet"};
  auto done = testing::start(f.monitor->resample());
  f.clock.flush();
  // The epoch counts wifi, none, none, the two orders of ethernet and vpn, and the resample, which
  // counts although it repeats the last reading: 6. The first one is no change event, hence 5.
  EXPECT_EQ(f.monitor->epoch(), 6);
  EXPECT_EQ(f.changes, 5);

  f.monitor->dispose();
  f.notify({"wifi"});
  EXPECT_EQ(f.monitor->epoch(), 6);
}

// A failed start leaves epoch 0 and an empty signature. The next reading then makes epoch 1 and,
// unlike a first reading taken at the start, publishes its status.
TEST(NetworkMonitorTest, AFailedFirstReadingStaysOnlineAtEpochZero) {
  MonitorFixture f({"wifi"}, /*fails=*/true);
  EXPECT_EQ(f.monitor->epoch(), 0);
  EXPECT_EQ(f.monitor->status(), NetworkStatus::online);
  EXPECT_EQ(f.monitor->networkSignature(), "");
  f.source->fails = false;
  f.notify({});  // an empty reading is offline
  EXPECT_EQ(f.monitor->epoch(), 1);
  EXPECT_EQ(f.statuses, std::vector<NetworkStatus>{NetworkStatus::offline});
}

}  // namespace
}  // namespace wendrake
