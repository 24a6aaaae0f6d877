#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QUuid>

#include "runtime/async/microtask.h"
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

QString freshFolder(const QString& name) {
  const QString path = AppFolders::applicationSupport() + QStringLiteral("/../fresh/") + name +
                       QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return QDir(path).absolutePath();
}

}  // namespace wendrake::testing
