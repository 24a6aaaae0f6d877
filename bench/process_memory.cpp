/*
 * Reads process memory sizes from Linux's /proc, waits for a size to level off, and prepares the
 * environment and the median that such measurements need. Both size readers share one lookup that
 * scans the status text for a field name. The settling wait polls the resident size and leaves the
 * passing of time to its caller. Numeric results use -1 for failure.
 */
#include "bench/process_memory.h"

#include <algorithm>
#include <cstdlib>

#include <QElapsedTimer>
#include <QFile>

namespace wendrake::bench {

namespace {

qint64 statusKb(qint64 pid, QByteArrayView field) {
  QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // For a line holding "VmRSS:", blanks and "5120 kB", cutting the field and trimming leaves
    // "5120 kB", and the first word gives 5120.
    if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

}  // namespace

qint64 residentKbOf(qint64 pid) { return statusKb(pid, "VmRSS:"); }

qint64 peakResidentKbOf(qint64 pid) { return statusKb(pid, "VmHWM:"); }

bool resetPeakResident(qint64 pid) {
  QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double settledResidentMb(qint64 pid, const std::function<bool()>& running, const std::function<void(int)>& wait,
                         int limitMs) {
  constexpr int kSettleMs = 1000;
  QElapsedTimer clock;
  clock.start();
  qint64 held = -1;
  qint64 heldSince = 0;
  while (clock.elapsed() < limitMs && running()) {
    wait(100);
    const qint64 kb = residentKbOf(pid);
    if (kb <= 0) continue;
    // Compared with the size that began the quiet stretch, not with the last reading, so slow
    // growth adds up and restarts the second. From 50000 KB, 50500 still counts as still and 50501
    // does not.
    if (held < 0 || std::abs(kb - held) * 100 > held) {
      held = kb;
      heldSince = clock.elapsed();
    } else if (clock.elapsed() - heldSince >= kSettleMs) {
      return double(kb) / 1024.0;
    }
  }
  return -1;
}

QProcessEnvironment freshHomeEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), "offscreen");
  return env;
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace wendrake::bench
