// The diagnostics hot paths, each against a baseline timed in the same loop; the
// "ratio" counter is the path's time per operation over its baseline's:
// - SessionRecorder::emit of an "input.keys" event while recording, against that
//   event's toLine alone (at most 4x);
// - a one-second flush with 300 finished recordings under the cap, against one with
//   an empty recordings root (at most 2x);
// - LayoutJitterLog::note of an unchanged value, against a QHash look-up and compare
//   (at most 2x);
// - summarize (all networks, month) over 45 days of minute buckets on two networks,
//   against a plain loop summing the same category bytes (at most 3x).
#include <chrono>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include "paired_ratio.h"

#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/recorder/recorder_book.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/data_usage_service.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

using BenchClock = std::chrono::steady_clock;

// A recorder with a recording running, in a folder of its own.
struct RecorderBench {
  explicit RecorderBench(int finishedRecordings) {
    AppFolders::overrideRoot(dir.path());
    DiagnosticLoggingConfig::instance().setEnabled(true);
    SessionRecorder::instance().resetForTesting();
    const QString root = SessionRecorder::recordingsRoot();
    for (int i = 0; i < finishedRecordings; ++i) {
      const QString folder = root + QStringLiteral("/finished-%1").arg(i);
      QDir().mkpath(folder + "/audio");
      for (const char* name : {"/metadata.json", "/timeline.jsonl", "/audio/take.wav"}) {
        QFile f(folder + QString::fromLatin1(name));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(512, 'x'));
      }
    }
    spawn(SessionRecorder::instance().startRecording(QStringLiteral("c"), QStringLiteral("%1"), QStringLiteral("s")),
          "bench start");
    clock.flush();
  }
  ~RecorderBench() {
    SessionRecorder::instance().resetForTesting();
    clock.flush();
    AppFolders::overrideRoot(QString());
  }
  FakeClock clock;
  QTemporaryDir dir;
};

// Each iteration emits the event and formats its line alone; the writes and uploads
// the emits start run untimed every 500 iterations.
void BM_RecorderEmitInputKeys(benchmark::State& state) {
  RecorderBench bench(0);
  SessionRecorder& recorder = SessionRecorder::instance();
  const InputKeysEvent event(1'767'225'600'000'000, QStringLiteral("ls -la"), QStringLiteral("%1"));
  std::int64_t n = 0;
  bench::pairedLoop(
      state,
      [&] { recorder.emit(InputKeysEvent(1'767'225'600'000'000, QStringLiteral("ls -la"), QStringLiteral("%1"))); },
      [&] { benchmark::DoNotOptimize(event.toLine()); }, 1,
      [&] {
        if (++n % 500 == 0) bench.clock.flush();
      });
}
BENCHMARK(BM_RecorderEmitInputKeys);

// One second of recording flushed over 300 finished recordings and over an empty
// recordings root, in turns. The recorder is one per process, so the same running
// recording serves both: its writer keeps its folder, and each flush looks for
// recordings under the root in force at that moment.
void BM_OneSecondFlush300Recordings(benchmark::State& state) {
  RecorderBench bench(300);
  const QString fullRoot = AppFolders::overriddenRoot();
  QTemporaryDir emptyRoot;
  SessionRecorder& recorder = SessionRecorder::instance();
  const auto oneSecond = [&](const QString& root) {
    AppFolders::overrideRoot(root);
    recorder.emit(UiScrollEvent(1, 0, true, QStringLiteral("%1")));
    const auto t0 = BenchClock::now();
    bench.clock.advance(SessionRecorder::kFlushInterval);
    return BenchClock::now() - t0;
  };
  bench::PairedTimes times;
  bool emptyFirst = true;
  for (auto _ : state) {
    if (emptyFirst) times.baseline += oneSecond(emptyRoot.path());
    times.path += oneSecond(fullRoot);
    if (!emptyFirst) times.baseline += oneSecond(emptyRoot.path());
    emptyFirst = !emptyFirst;
    ++times.calls;
  }
  AppFolders::overrideRoot(fullRoot);
  bench::reportPaired(state, times);
}
BENCHMARK(BM_OneSecondFlush300Recordings)->Iterations(300);

// Each iteration notes the unchanged value and does the look-up and compare by
// hand, 100 calls each per timed stretch.
void BM_JitterNoteUnchanged(benchmark::State& state) {
  FakeClock clock;
  DiagnosticLoggingConfig::instance().setEnabled(true);
  LayoutJitterLog& log = LayoutJitterLog::instance();
  log.resetForTesting();
  const QString region = QStringLiteral("term.box");
  const QString value = QStringLiteral("412");
  log.note(region, value);
  QHash<QString, QString> values;
  values.insert(QStringLiteral("term.box"), QStringLiteral("412"));
  bench::pairedLoop(
      state, [&] { log.note(region, value); },
      [&] {
        auto it = values.constFind(region);
        benchmark::DoNotOptimize(it != values.constEnd() && *it == value);
      },
      100);
  log.resetForTesting();
}
BENCHMARK(BM_JitterNoteUnchanged);

class BenchCounters final : public UsageTrafficCounters {
 public:
  QCoro::Task<std::optional<UsageTrafficSample>> read() override { co_return UsageTrafficSample{0, 0}; }
};
class BenchNetwork final : public UsageNetworkProbe {
 public:
  UsageNetwork current() override { return UsageNetwork::wifi; }
};

// 45 days (less a minute) of minute buckets on two networks, loaded from a file.
struct UsageBench {
  UsageBench() {
    const QString path = dir.path() + QStringLiteral("/minute_buckets.jsonl");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const qint64 now = clock.wallMillis();
    const qint64 first = (now - DataUsageService::kRetentionMs) / kUsageMinuteMs * kUsageMinuteMs + kUsageMinuteMs;
    for (qint64 minute = first; minute <= now; minute += kUsageMinuteMs) {
      for (UsageNetwork network : {UsageNetwork::wifi, UsageNetwork::mobile}) {
        UsageMinuteBucket b = UsageMinuteBucket::empty(QStringLiteral("me"), minute, network);
        b.osRxBytes = 9000;
        b.osTxBytes = 4000;
        b.categories.emplace_back(UsageCategory::terminalStream, UsageCategoryBytes{3000, 1000, 4});
        b.categories.emplace_back(UsageCategory::hubKeepalive, UsageCategoryBytes{100, 100, 1});
        file.write(b.toLine() + '\n');
      }
    }
    file.close();
    service = std::make_unique<DataUsageService>(path, std::make_unique<BenchCounters>(),
                                                 std::make_unique<BenchNetwork>());
    spawn([](DataUsageService* s) -> QCoro::Task<void> { (void)co_await s->init(); }(service.get()), "bench init");
    clock.flush();
    buckets = service->buckets();
  }
  FakeClock clock;
  QTemporaryDir dir;
  std::unique_ptr<DataUsageService> service;
  std::vector<UsageMinuteBucket> buckets;
};

// Each iteration summarises the month and sums the category bytes of the same
// buckets, read where the service keeps them: a fresh copy would lie closer together
// in memory and time the baseline on other bytes.
void BM_UsageSummarizeMonth(benchmark::State& state) {
  UsageBench bench;
  bench::pairedLoop(
      state, [&] { benchmark::DoNotOptimize(bench.service->summarize(std::nullopt, UsageRange::month)); },
      [&] {
        qint64 total = 0;
        for (const auto& b : bench.service->rows()) {
          for (const auto& [category, bytes] : b.categories) total += bytes.rxBytes + bytes.txBytes;
        }
        benchmark::DoNotOptimize(total);
      });
  state.counters["buckets"] = static_cast<double>(bench.buckets.size());
}
BENCHMARK(BM_UsageSummarizeMonth);

}  // namespace
}  // namespace wendrake
