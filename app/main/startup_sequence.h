#pragma once
// The start-up body: named steps run strictly in order, each awaited before the
// next begins. A step that fails is reported through the guarded scope and the
// next step still runs, so one bad file can never leave a blank window.

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace wendrake {

class StartupSequence {
 public:
  using AsyncStep = std::function<QCoro::Task<void>()>;
  using SyncStep = std::function<void()>;

  void add(QString name, AsyncStep step);
  void addSync(QString name, SyncStep step);

  // Completes after the last step; never raises.
  QCoro::Task<void> run();

  QStringList names() const;
  // Steps that failed in the last run, in order.
  const QStringList& failed() const { return failed_; }

 private:
  struct Step {
    QString name;
    AsyncStep run;
  };
  std::vector<Step> steps_;
  QStringList failed_;
};

// Routes every uncaught error of the process (spawned work, microtasks, timers,
// failed start-up steps) to telemetry as "uncaught" / "zone_error", and every
// toolkit error as "uncaught" / "flutter_error" after its console line.
void installGuardedScope();
void installToolkitErrorHook();

// The first three lines of a stack trace joined with " | ". No stack traces are
// available in this build, so "stack_head" is empty.
QString stackHeadOf(const QString& stack);

}  // namespace wendrake
