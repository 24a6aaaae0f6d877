// Resident memory at the sign-in gate against an empty Qt Widgets window, both started
// fresh in turn (five of each, interleaved) on the same platform plugin, in the same
// run: "gate_mb" and "empty_mb" are the medians, "over_empty_mb" their difference (the
// target is at most 60). The program starts with folders of its own (no account:
// the gate) and is measured once its resident size has held still for a second.
// "engine_mapped" says whether any gate run had the browser engine, the PDF library or
// a media back end mapped (it must be 0).
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace wendrake::bench {
namespace {

constexpr int kRuns = 5;
constexpr int kSettleMs = 1000;
constexpr int kLimitMs = 20000;

qint64 residentKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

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
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), "offscreen");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.setStandardOutputFile(QProcess::nullDevice());
  child.start(program, args);
  if (!child.waitForStarted(5000)) return {};
  QElapsedTimer clock;
  clock.start();
  qint64 held = -1;
  qint64 heldSince = 0;
  Sample out;
  while (clock.elapsed() < kLimitMs && child.state() == QProcess::Running) {
    QThread::msleep(100);
    const qint64 kb = residentKb(child.processId());
    if (kb <= 0) continue;
    if (held < 0 || std::abs(kb - held) * 100 > held) {
      held = kb;
      heldSince = clock.elapsed();
    } else if (clock.elapsed() - heldSince >= kSettleMs) {
      out = Sample{.mb = double(kb) / 1024.0, .heavy = mapsHeavy(child.processId())};
      break;
    }
  }
  child.terminate();
  if (!child.waitForFinished(5000)) {
    child.kill();
    child.waitForFinished(5000);
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  state.counters["gate_mb"] = median(gate);
  state.counters["empty_mb"] = median(empty);
  state.counters["over_empty_mb"] = median(gate) - median(empty);
  state.counters["engine_mapped"] = heavy ? 1 : 0;
}
BENCHMARK(BM_StartupMemoryGateAgainstEmptyWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake::bench
