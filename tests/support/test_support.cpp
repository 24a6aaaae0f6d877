#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QUuid>

#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"

namespace wendrake::testing {

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    runPendingMicrotasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

bool runOutPendingTimers(FakeClock& clock, Millis limit) {
  Millis spent{0};
  // Bounded in rounds too: a timer that re-arms itself at zero delay never runs out.
  for (int round = 0; round < 100000; ++round) {
    clock.flush();
    const std::optional<Millis> next = clock.nextDue();
    if (!next) return true;
    if (spent + *next > limit) return false;
    clock.advance(*next);
    spent += *next;
  }
  return clock.pendingTimers() == 0;
}

QString freshFolder(const QString& name) {
  const QString path = AppFolders::applicationSupport() + QStringLiteral("/../fresh/") + name +
                       QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return QDir(path).absolutePath();
}

}  // namespace wendrake::testing
