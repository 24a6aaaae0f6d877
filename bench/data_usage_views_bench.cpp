// The data usage page's two views over a full store, each against a plain loop that
// sums the category bytes of the same buckets, where the service keeps them, in the
// same run; the "ratio" counter is the view's time over the loop's (at most 3x, and
// the same at 7 and 30 days of minute buckets, every one with traffic in all 48
// categories):
// - summarize (all networks, month), which the page runs on every rebuild;
// - categoryDetail of the unattributed category with its overhead estimate, which a
//   tap on its row runs.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "paired_ratio.h"

#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

class NoCounters final : public UsageTrafficCounters {
 public:
  QCoro::Task<std::optional<UsageTrafficSample>> read() override { co_return std::nullopt; }
};
class WifiNetwork final : public UsageNetworkProbe {
 public:
  UsageNetwork current() override { return UsageNetwork::wifi; }
};

// `days` of minute buckets up to now, each with bytes in every category and OS counts
// above them, loaded from a file as the service loads its own.
struct FullStore {
  explicit FullStore(int days) {
    const QString path = dir.path() + QStringLiteral("/minute_buckets.jsonl");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const qint64 now = clock.wallMillis();
    const qint64 first = (now / kUsageMinuteMs - static_cast<qint64>(days) * 1440 + 1) * kUsageMinuteMs;
    qint64 n = 0;
    for (qint64 minute = first; minute <= now; minute += kUsageMinuteMs, ++n) {
      UsageMinuteBucket b = UsageMinuteBucket::empty(QStringLiteral("me"), minute, n % 7 == 0 ? UsageNetwork::vpn : UsageNetwork::wifi);
      qint64 rx = 0;
      qint64 tx = 0;
      for (int c = 0; c < kUsageCategoryCount - 1; ++c) {
        const qint64 r = 100 + (n * 13 + c * 7) % 900;
        const qint64 t = 20 + (n + c) % 80;
        b.categories.emplace_back(static_cast<UsageCategory>(c), UsageCategoryBytes{r, t, 1 + c % 3});
        rx += r;
        tx += t;
      }
      b.osRxBytes = rx + (n % 5) * 30'000;
      b.osTxBytes = tx + 500;
      file.write(b.toLine() + '\n');
    }
    file.close();
    service = std::make_unique<DataUsageService>(path, std::make_unique<NoCounters>(), std::make_unique<WifiNetwork>());
    spawn([](DataUsageService* s) -> QCoro::Task<void> { (void)co_await s->init(); }(service.get()), "bench init");
    clock.flush();
  }
  qint64 plainSum() const {
    qint64 total = 0;
    for (const auto& b : service->rows()) {
      for (const auto& [category, bytes] : b.categories) total += bytes.rxBytes + bytes.txBytes;
    }
    return total;
  }
  FakeClock clock;
  QTemporaryDir dir;
  std::unique_ptr<DataUsageService> service;
};

void BM_UsagePageSummarize(benchmark::State& state) {
  FullStore store(static_cast<int>(state.range(0)));
  bench::pairedLoop(
      state, [&] { benchmark::DoNotOptimize(store.service->summarize(std::nullopt, UsageRange::month)); },
      [&] { benchmark::DoNotOptimize(store.plainSum()); }, 1, [] {});
  state.counters["buckets"] = static_cast<double>(store.service->rows().size());
}
BENCHMARK(BM_UsagePageSummarize)->Arg(7)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_UsagePageUnattributedDetail(benchmark::State& state) {
  FullStore store(static_cast<int>(state.range(0)));
  bench::pairedLoop(
      state,
      [&] { benchmark::DoNotOptimize(store.service->categoryDetail(UsageCategory::unattributed, std::nullopt, UsageRange::month)); },
      [&] { benchmark::DoNotOptimize(store.plainSum()); }, 1, [] {});
  state.counters["buckets"] = static_cast<double>(store.service->rows().size());
}
BENCHMARK(BM_UsagePageUnattributedDetail)->Arg(7)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
