// The persisted input queue near its 10000-character limit. Enqueueing 1000 short
// keystrokes onto a queue already holding 9000 characters, against appending the
// same strings to a std::vector (target: ratio at most 3); serialising a full queue,
// against copying its texts (target: ratio at most 10).
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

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

double queueBenchNanos(std::chrono::steady_clock::duration elapsed, benchmark::State& state) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
}

double gEnqueueBaselineNanos = 0;
double gSerializeBaselineNanos = 0;

void BM_AppendKeysToVector(benchmark::State& state) {
  const std::vector<QueuedInput> keys = queueBenchKeys();
  std::size_t sink = 0;
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    std::vector<QueuedInput> plain;
    for (int i = 0; i < kQueueBenchPrefill / 100; ++i) plain.push_back(queueBenchItem(QString(100, u'x'), i));
    const auto start = std::chrono::steady_clock::now();
    for (const QueuedInput& key : keys) plain.push_back(key);
    elapsed += std::chrono::steady_clock::now() - start;
    sink += plain.size();
  }
  gEnqueueBaselineNanos = queueBenchNanos(elapsed, state);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_AppendKeysToVector)->Unit(benchmark::kMicrosecond);

void BM_EnqueueNearTheLimit(benchmark::State& state) {
  const std::vector<QueuedInput> keys = queueBenchKeys();
  std::size_t sink = 0;
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    InputQueue queue;
    for (int i = 0; i < kQueueBenchPrefill / 100; ++i) (void)queue.enqueue(queueBenchItem(QString(100, u'x'), i));
    const auto start = std::chrono::steady_clock::now();
    for (const QueuedInput& key : keys) sink += queue.enqueue(key) ? 1 : 0;
    elapsed += std::chrono::steady_clock::now() - start;
  }
  const double nanos = queueBenchNanos(elapsed, state);
  if (gEnqueueBaselineNanos > 0) state.counters["ratio"] = nanos / gEnqueueBaselineNanos;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EnqueueNearTheLimit)->Unit(benchmark::kMicrosecond);

void fillQueueBenchQueue(InputQueue& queue) {
  for (int i = 0; i < InputQueue::kMaxLength / 10; ++i) (void)queue.enqueue(queueBenchItem(QStringLiteral("ls -la\r ab"), i));
}

void BM_CopyQueueTexts(benchmark::State& state) {
  InputQueue queue;
  fillQueueBenchQueue(queue);
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    QStringList texts;
    texts.reserve(qsizetype(queue.items().size()));
    for (const QueuedInput& item : queue.items()) texts << QString(item.data.constData(), item.data.size());
    sink += std::size_t(texts.size());
  }
  gSerializeBaselineNanos = queueBenchNanos(std::chrono::steady_clock::now() - start, state);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_CopyQueueTexts)->Unit(benchmark::kMicrosecond);

void BM_SerializeFullQueue(benchmark::State& state) {
  InputQueue queue;
  fillQueueBenchQueue(queue);
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) sink += std::size_t(queue.serialize().size());
  const double nanos = queueBenchNanos(std::chrono::steady_clock::now() - start, state);
  if (gSerializeBaselineNanos > 0) state.counters["ratio"] = nanos / gSerializeBaselineNanos;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SerializeFullQueue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
