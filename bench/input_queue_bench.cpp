// The persisted input queue near its 10000-character limit. Enqueueing 1000 short
// keystrokes onto a queue already holding 9000 characters, against appending the
// same strings to a std::vector (target: ratio at most 3); serialising a full queue,
// against copying its texts (target: ratio at most 10). Each case times its work and
// its baseline in the same loop.
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/services/session/input_queue.h"

namespace wendrake {
namespace {

constexpr int kQueueBenchPrefill = 9000;
constexpr int kQueueBenchKeys = 1000;

QueuedInput queueBenchItem(const QString& data, int i) {
  return QueuedInput{.data = data,
                     .paneId = QStringLiteral("%1"),
                     .operationId = QStringLiteral("op-%1").arg(i),
                     .deliveryId = QStringLiteral("op-%1:n0nce-%1").arg(i),
                     .connectionId = QStringLiteral("c1")};
}

std::vector<QueuedInput> queueBenchKeys() {
  std::vector<QueuedInput> keys;
  for (int i = 0; i < kQueueBenchKeys; ++i) keys.push_back(queueBenchItem(QStringLiteral("k"), i));
  return keys;
}

// Each iteration fills a queue and a vector alike (untimed), then times the
// enqueues onto the queue and the appends onto the vector.
void BM_EnqueueNearTheLimit(benchmark::State& state) {
  const std::vector<QueuedInput> keys = queueBenchKeys();
  std::size_t sink = 0;
  bench::PairedTimes times;
  for (auto _ : state) {
    InputQueue queue;
    std::vector<QueuedInput> plain;
    for (int i = 0; i < kQueueBenchPrefill / 100; ++i) {
      (void)queue.enqueue(queueBenchItem(QString(100, u'x'), i));
      plain.push_back(queueBenchItem(QString(100, u'x'), i));
    }
    const auto t0 = bench::PairClock::now();
    for (const QueuedInput& key : keys) sink += queue.enqueue(key) ? 1 : 0;
    const auto t1 = bench::PairClock::now();
    for (const QueuedInput& key : keys) plain.push_back(key);
    const auto t2 = bench::PairClock::now();
    times.path += t1 - t0;
    times.baseline += t2 - t1;
    ++times.calls;
    sink += plain.size();
  }
  bench::reportPaired(state, times);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EnqueueNearTheLimit)->Unit(benchmark::kMicrosecond);

void fillQueueBenchQueue(InputQueue& queue) {
  for (int i = 0; i < InputQueue::kMaxLength / 10; ++i) (void)queue.enqueue(queueBenchItem(QStringLiteral("ls -la\r ab"), i));
}

// Each iteration serialises the queue and copies its texts.
void BM_SerializeFullQueue(benchmark::State& state) {
  InputQueue queue;
  fillQueueBenchQueue(queue);
  std::size_t sink = 0;
  bench::pairedLoop(
      state, [&] { sink += std::size_t(queue.serialize().size()); },
      [&] {
        QStringList texts;
        texts.reserve(qsizetype(queue.items().size()));
        for (const QueuedInput& item : queue.items()) texts << QString(item.data.constData(), item.data.size());
        sink += std::size_t(texts.size());
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SerializeFullQueue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
