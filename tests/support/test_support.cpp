#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QUuid>

#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/net/http_client.h"
#include "runtime/platform/app_folders.h"

namespace wendrake::testing {

namespace {

// How long one turn of a wait sleeps when no event comes: the condition is looked at
// again after it.
constexpr int kTurnMs = 5;

// Sleeps until an event comes (at most kTurnMs) and handles what came. The overload of
// processEvents that takes a time never sleeps: a wait built on it spun a core at full
// speed, which on a small machine starved the peers and the tmux server it waited on.
void processOnce() {
  runPendingMicrotasks();
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(kTurnMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

double testTimeScale() {
  static const double scale = [] {
    bool ok = false;
    const double value = qEnvironmentVariable("WENDRAKE_TEST_TIME_SCALE").toDouble(&ok);
    return ok && value > 1.0 ? value : 1.0;
  }();
  return scale;
}

int scaledMs(int ms) {
  if (ms < kStepMs) return ms;
  return static_cast<int>(std::min(double(ms) * testTimeScale(), 3'600'000.0));
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(scaledMs(timeoutMs));
  while (!done()) {
    if (deadline.hasExpired()) return done();
    processOnce();
  }
  return true;
}

bool waitRequestsSent(int timeoutMs) {
  return waitFor([] { return HttpClient::requestsOnTheirWay() == 0; }, timeoutMs);
}

void pumpEvents(int ms) {
  QDeadlineTimer deadline(ms);
  do {
    processOnce();
  } while (!deadline.hasExpired());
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

QString sourcePath(const QString& relative) {
  return QStringLiteral(WENDRAKE_TEST_SOURCE_DIR) + QLatin1Char('/') + relative;
}

QString freshFolder(const QString& name) {
  const QString path = AppFolders::applicationSupport() + QStringLiteral("/../fresh/") + name +
                       QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return QDir(path).absolutePath();
}

}  // namespace wendrake::testing
