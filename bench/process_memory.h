#pragma once
// Resident memory of a process, as the kernel counts it, for the memory benchmarks.
#include <functional>
#include <vector>

#include <QProcessEnvironment>
#include <QString>

#include <QtGlobal>

namespace wendrake::bench {

// VmRSS of the process `pid` in KB (0: this one), or -1 when it cannot be read.
qint64 residentKbOf(qint64 pid = 0);
// VmHWM, the highest VmRSS of `pid` so far (or since resetPeakResident), in KB; -1
// when it cannot be read.
qint64 peakResidentKbOf(qint64 pid = 0);
// Makes the peak of `pid` its present size; false when the kernel refused.
bool resetPeakResident(qint64 pid);

// The resident size of `pid` in MB once it has held still (within 1 %) for a second,
// read every 100 ms while `running` holds, for at most `limitMs`; -1 when it did not.
// `wait(ms)` passes the time between readings (a sleep, or an event loop that must
// keep serving while it waits).
double settledResidentMb(qint64 pid, const std::function<bool()>& running, const std::function<void(int)>& wait,
                         int limitMs);

// This process's environment with a fresh home and XDG folders below `home`, and the
// offscreen platform unless one is chosen: a program started with it finds nothing
// of the user's.
QProcessEnvironment freshHomeEnvironment(const QString& home);

// The middle value (the upper one of an even count), or -1 for none.
double medianOf(std::vector<double> values);

}  // namespace wendrake::bench
