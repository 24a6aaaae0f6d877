#pragma once
// Helpers shared by every test executable.

#include <functional>

#include <QString>

namespace wendrake::testing {

// Processes real events until `done` holds or `timeoutMs` of real time passes; for
// waiting on loopback I/O. Timers of the code under test still run on the fake clock.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// A fresh empty folder under the run's temporary root.
QString freshFolder(const QString& name);

}  // namespace wendrake::testing
