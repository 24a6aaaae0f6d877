// Resident memory at the sign-in gate against an empty Qt Widgets window, both started
// fresh in turn (five of each, interleaved) on the same platform plugin, in the same
// run: "gate_mb" and "empty_mb" are the medians, "over_empty_mb" their difference (the
// target is at most 60). The program starts with folders of its own (no account:
// the gate) and is measured once its resident size has held still for a second.
// "engine_mapped" says whether any gate run had the browser engine, the PDF library or
// a media back end mapped (it must be 0).
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "bench/process_memory.h"

namespace wendrake::bench {
namespace {

constexpr int kRuns = 5;
constexpr int kLimitMs = 20000;

bool mapsHeavy(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = maps.readAll();
  return text.contains("libQt6WebEngineCore") || text.contains("libQt6Pdf") || text.contains("mediaplugin");
}

struct Sample {
  double mb = -1;
  bool heavy = false;
};

// Starts the program, waits until its resident size holds still (within 1 %) for a
// second, and ends it.
Sample measure(const QString& program, const QStringList& args) {
  QTemporaryDir home;
  QProcess child;
  child.setProcessEnvironment(freshHomeEnvironment(home.path()));
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.setStandardOutputFile(QProcess::nullDevice());
  child.start(program, args);
  if (!child.waitForStarted(5000)) return {};
  Sample out;
  out.mb = settledResidentMb(
      child.processId(), [&] { return child.state() == QProcess::Running; }, [](int ms) { QThread::msleep(ms); },
      kLimitMs);
  if (out.mb > 0) out.heavy = mapsHeavy(child.processId());
  child.terminate();
  if (!child.waitForFinished(5000)) {
    child.kill();
    child.waitForFinished(5000);
  }
  return out;
}

void BM_StartupMemoryGateAgainstEmptyWindow(benchmark::State& state) {
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Wendrake");
  if (!QFileInfo::exists(program)) {
    state.SkipWithError("the program Wendrake is not built beside the benchmarks");
    return;
  }
  const QString emptyWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/wendrake_bench_empty_window");
  std::vector<double> gate;
  std::vector<double> empty;
  bool heavy = false;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      const Sample e = measure(emptyWindow, {});
      const Sample g = measure(program, {});
      if (e.mb > 0) empty.push_back(e.mb);
      if (g.mb > 0) gate.push_back(g.mb);
      heavy = heavy || g.heavy;
    }
  }
  state.counters["gate_mb"] = medianOf(gate);
  state.counters["empty_mb"] = medianOf(empty);
  state.counters["over_empty_mb"] = medianOf(gate) - medianOf(empty);
  state.counters["engine_mapped"] = heavy ? 1 : 0;
}
BENCHMARK(BM_StartupMemoryGateAgainstEmptyWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake::bench
