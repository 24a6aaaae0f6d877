// The dedicated transfer connection: one lazy connect shared by the operations that
// wait, dispose while connecting, and the routes ordered by measured throughput.
#include <gtest/gtest.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/route/route_throughput_recorder.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "runtime/async/completer.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

struct ScriptedConnector {
  int connects = 0;
  std::shared_ptr<Completer<bool>> gate = std::make_shared<Completer<bool>>();
  std::vector<std::function<bool()>> isCurrent;
  QStringList dedicatedIds;

  DaemonUploadConnector connector() {
    return [this](DaemonClient& client, QString, std::function<bool()> current) -> QCoro::Task<bool> {
      ++connects;
      isCurrent.push_back(current);
      dedicatedIds << client.connectionId().value_or(QString());
      Future<bool> open = gate->future();
      co_return co_await open;
    };
  }
};

TEST(DedicatedConnectionTest, TwoOperationsShareOneConnectAndDisposeWaitsForIt) {
  FakeClock clock;
  ScriptedConnector script;
  DaemonUploadFileServiceFactory factory([](const QString& id) { return id == "m1"; }, script.connector());
  EXPECT_THROW(factory.create("nope"), std::runtime_error);
  EXPECT_EQ(script.connects, 0);

  std::shared_ptr<DaemonUploadFileServiceHandle> handle = factory.create("m1");
  EXPECT_TRUE(handle->dedicatedId().startsWith("m1:file-upload:"));
  auto first = start(handle->service()->stat("/a"));
  auto second = start(handle->service()->list("/"));
  clock.flush();
  EXPECT_EQ(script.connects, 1) << "one connect in flight for both";
  EXPECT_EQ(script.dedicatedIds, QStringList{handle->dedicatedId()});

  handle->dispose();
  EXPECT_FALSE(script.isCurrent[0]()) << "the connect sees the handle gone";
  EXPECT_EQ(handle->closeCount(), 0) << "the client is kept until the connect settles";
  script.gate->complete(false);
  ASSERT_TRUE(waitFor([&] { return first->has_value() && second->has_value(); }));
  EXPECT_EQ(handle->closeCount(), 1);
  EXPECT_EQ((*first)->error().message, "daemon is not connected");
  EXPECT_EQ(clock.monotonic(), Millis(0)) << "a disposed client is not waited for";
  handle->dispose();
  EXPECT_EQ(handle->closeCount(), 1);
  EXPECT_EQ(script.connects, 1) << "no connect after dispose";
}

TEST(DedicatedConnectionTest, ThroughputOrdersThePlanOnlyWithFreshSamplesOfThisNetwork) {
  DaemonRoutePlan plan;
  plan.target = "dev-1";
  plan.attempts.push_back(DaemonRouteAttempt::direct("ws://127.0.0.1:1", "dev-1", Millis(3000)));
  plan.attempts.push_back(DaemonRouteAttempt::hubProxy("ws://127.0.0.1:2/ws", 3, "dev-1", Millis(20000)));
  const qint64 now = 1'800'000'000'000;
  mesh_route::RouteThroughputStore store;
  EXPECT_EQ(orderedByThroughput(plan, store, "wifi", now, "dev-1"), std::nullopt);
  // 900 and 120 KiB/s: one window each.
  store.record(900 * 1024, 1000, "wifi", now - 1000, "hub_proxy", "dev-1");
  store.record(120 * 1024, 1000, "wifi", now - 1000, "direct", "dev-1");
  const std::optional<DaemonRoutePlan> ordered = orderedByThroughput(plan, store, "wifi", now, "dev-1");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->routeSummary(), "hub_proxy -> direct");
  EXPECT_EQ(orderedByThroughput(plan, store, "cellular", now, "dev-1"), std::nullopt) << "another network";
  EXPECT_EQ(orderedByThroughput(plan, store, "wifi", now, "dev-2"), std::nullopt) << "another machine";
  EXPECT_EQ(orderedByThroughput(plan, store, "wifi", now + mesh_route::RouteThroughputStore::kMaxAgeMs, "dev-1"),
            std::nullopt)
      << "older than 7 days";
  // A route without a sample scores 64: above a slow one, below a fast one.
  mesh_route::RouteThroughputStore slow;
  slow.record(10 * 1024, 1000, "wifi", now, "direct", "dev-1");
  EXPECT_EQ(orderedByThroughput(plan, slow, "wifi", now, "dev-1")->routeSummary(), "hub_proxy -> direct");
}

TEST(DedicatedConnectionTest, WindowsArePersistedAtMostEveryTwoSecondsAndRestoredNewerWins) {
  FakeClock clock;
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  RouteThroughputRecorder recorder(prefs.get());
  for (int i = 0; i < 5; ++i) {
    recorder.record(65536, 100, "wifi", clock.wallMillis(), "direct", "dev-1");
    clock.advance(Millis(300));
  }
  EXPECT_EQ(recorder.store().debugSamples()[0].second.n, 5);
  EXPECT_EQ(recorder.persistCount(), 0) << "the first window waits out its 2 s";
  clock.advance(Millis(800));
  EXPECT_EQ(recorder.persistCount(), 1);
  recorder.record(65536, 100, "wifi", clock.wallMillis(), "direct", "dev-1");
  recorder.flush();  // at dispose
  EXPECT_EQ(recorder.persistCount(), 2);
  clock.advance(Millis(5000));
  EXPECT_EQ(recorder.persistCount(), 2);

  RouteThroughputRecorder later(prefs.get());
  later.record(1024, 1000, "wifi", clock.wallMillis(), "direct", "dev-1");  // newer than the saved one
  later.restore();
  ASSERT_EQ(later.store().debugSamples().size(), 1u);
  EXPECT_EQ(later.store().debugSamples()[0].second.n, 1) << "the held newer sample stays";
  RouteThroughputRecorder fresh(prefs.get());
  fresh.restore();
  EXPECT_EQ(fresh.store().debugSamples()[0].second.n, 6);
}

}  // namespace
}  // namespace wendrake
