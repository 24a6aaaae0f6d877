// Preparing one shared file for a drop (its length and SHA-256, streamed from disk)
// against hashing the same bytes already in memory, in the same loop: 64 MiB (arg 64)
// and 1 GiB (arg 1024). "ratio" must stay at most 1.3 and not grow with the size;
// "peak_mib", the preparation's peak heap, must stay flat.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <sodium.h>

#include "paired_ratio.h"
#include "peak_memory.h"

#include "app/services/file_drops/file_drop_execution_service.h"

namespace wendrake {
namespace {

using bench::pairedLoop;

QByteArray patternBytes(qint64 size) {
  QByteArray out(size, Qt::Uninitialized);
  quint64 x = 0x9E3779B97F4A7C15ull;
  auto* words = reinterpret_cast<quint64*>(out.data());
  for (qint64 i = 0; i < size / 8; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    words[i] = x;
  }
  return out;
}

void BM_PrepareDropFile(benchmark::State& state) {
  const qint64 size = state.range(0) * 1024 * 1024;
  QTemporaryDir dir;
  const QString path = dir.path() + "/shared.bin";
  const QByteArray bytes = patternBytes(size);
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
      state.SkipWithError("cannot write the sample file");
      return;
    }
  }
  QString prepared;
  unsigned char digest[crypto_hash_sha256_BYTES];
  std::int64_t peak = 0;
  const auto times = pairedLoop(
      state,
      [&] {
        bench::resetPeakMemory();
        auto item = preparedFromLocalFile(path, QStringLiteral("shared.bin"), FileDropContentKind::file, std::nullopt);
        peak = std::max(peak, bench::peakMemorySinceReset());
        prepared = item.ok() ? item.value().contentHash : QString();
      },
      [&] {
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.constData()),
                           static_cast<unsigned long long>(bytes.size()));
      },
      1, [] {});
  const QString expected =
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
  if (prepared != expected) state.SkipWithError("the prepared hash differs from the baseline's");
  state.counters["peak_mib"] = double(peak) / (1024.0 * 1024.0);
  benchmark::DoNotOptimize(times);
}
BENCHMARK(BM_PrepareDropFile)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace wendrake
