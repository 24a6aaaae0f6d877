/*
 * Alternates microtasks with short event-loop passes on the calling thread, testing the condition
 * before the deadline, so one already true succeeds even with no time left.
 */
#include "bench/event_pump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "runtime/async/microtask.h"

namespace wendrake {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    runPendingMicrotasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

}  // namespace wendrake
