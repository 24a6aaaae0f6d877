// Queueing one keystroke while offline through the session's delivery, at 10, 1000
// and 10000 queued items, against appending the same item to a plain vector and
// serialising that one item, interleaved in one loop. "ratio" is the delivery's time
// over the baseline's at that size; "growth" (on the last size) is the ratio at
// 10000 over the ratio at 10 (target: at most 1.5: a key costs the same however long
// the queue is). The coalesced write to disk runs later, off this thread.
#include <chrono>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include "app/services/daemon/daemon_client.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_delivery.h"
#include "bench/session_input_bench_port.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

std::map<int, double> gOfflineRatios;

void BM_QueueKeyOffline(benchmark::State& state) {
  const int queued = int(state.range(0));
  QTemporaryDir folders;
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(folders.path());
  {
    DaemonClient client;
    bench::SessionInputBenchPort port(false);
    InputQueueStore store(folders.path() + QStringLiteral("/input-queue"), nullptr);
    SessionInputDelivery delivery(port, client, nullptr, &store);
    // The key measured is the queue's `queued`-th item.
    for (int i = 0; i + 1 < queued; ++i) (void)delivery.sendKeyData(QStringLiteral("k"));
    const QString op = QStringLiteral("bench-op");
    std::vector<QueuedInput> plain(std::size_t(queued - 1),
                                   QueuedInput{.data = QStringLiteral("k"), .connectionId = QStringLiteral("c1")});
    plain.reserve(plain.size() + 1);
    std::chrono::steady_clock::duration queueing{};
    std::chrono::steady_clock::duration baseline{};
    std::size_t sink = 0;
    // Which of the two goes first alternates: the one right after the paused clean-up
    // (which walks the whole queue) starts with a cold cache.
    bool keyFirst = true;
    auto queueKey = [&] {
      const auto began = std::chrono::steady_clock::now();
      (void)delivery.sendKeyData(QStringLiteral("k"), {.operationId = op});
      queueing += std::chrono::steady_clock::now() - began;
    };
    auto appendPlain = [&] {
      const auto began = std::chrono::steady_clock::now();
      plain.push_back(QueuedInput{.data = QStringLiteral("k"),
                                  .paneId = QStringLiteral("%1"),
                                  .operationId = op,
                                  .deliveryId = delivery._newDeliveryId(op),
                                  .connectionId = QStringLiteral("c1")});
      sink += std::size_t(InputQueue::serializeItems({plain.back()}).size());
      baseline += std::chrono::steady_clock::now() - began;
    };
    for (auto _ : state) {
      if (keyFirst) {
        queueKey();
        appendPlain();
      } else {
        appendPlain();
        queueKey();
      }
      keyFirst = !keyFirst;
      state.PauseTiming();
      (void)delivery.queue().removeOperation(op);
      plain.pop_back();
      state.ResumeTiming();
    }
    if (delivery.queue().items().size() != std::size_t(queued - 1)) state.SkipWithError("the key was not queued");
    const double ratio = double(queueing.count()) / double(std::max<qint64>(1, baseline.count()));
    gOfflineRatios[queued] = ratio;
    state.counters["ratio"] = ratio;
    state.counters["key_ns"] =
        std::chrono::duration<double, std::nano>(queueing).count() / double(std::max<qint64>(1, state.iterations()));
    if (gOfflineRatios.contains(10) && queued == 10000) state.counters["growth"] = ratio / gOfflineRatios[10];
    benchmark::DoNotOptimize(sink);
    delivery.forgetAllForPurge();  // nothing of the bench reaches the disk
  }
  AppFolders::overrideRoot(previousRoot);
}
BENCHMARK(BM_QueueKeyOffline)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
