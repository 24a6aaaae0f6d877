/*
 * Queues named start-up steps, awaits them one at a time in the order they were added, and
 * installs the two process-wide error handlers. Plain and coroutine steps are stored as one kind
 * of callable, so run() needs a single loop. A failing step is recorded, logged and handed to
 * reportUncaught, which is why installGuardedScope() belongs before run().
 */
#include "app/main/startup_sequence.h"

#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/ui/toolkit_errors.h"

namespace wendrake {

void StartupSequence::add(QString name, AsyncStep step) {
  steps_.push_back(Step{std::move(name), std::move(step)});
}

void StartupSequence::addSync(QString name, SyncStep step) {
  // The wrapper coroutine reaches the captured step through its closure, so the entry in steps_
  // must stay in place until the task has finished.
  steps_.push_back(Step{std::move(name), [step = std::move(step)]() -> QCoro::Task<void> {
                          step();
                          co_return;
                        }});
}

QStringList StartupSequence::names() const {
  QStringList out;
  for (const auto& step : steps_) out << step.name;
  return out;
}

QCoro::Task<void> StartupSequence::run() {
  failed_.clear();
  for (const auto& step : steps_) {
    std::exception_ptr failure;
    try {
      // Called inside the try, so a step that throws before it returns a task is caught like one
      // that fails while awaited.
      auto task = step.run();
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      failed_ << step.name;
      consoleLog(u"startup", QStringLiteral("step %1 failed: %2; going on")
                                 .arg(step.name, QString::fromUtf8(describeException(failure))),
                 LogLevel::error);
      reportUncaught(failure, "startup");
    }
  }
}

QString stackHeadOf(const QString& stack) {
  // Blank lines are dropped before counting: five lines "a", "", "b", "c", "d" give "a | b | c",
  // and an empty trace gives an empty text.
  QStringList lines = stack.split(u'\n', Qt::SkipEmptyParts);
  while (lines.size() > 3) lines.removeLast();
  return lines.join(QStringLiteral(" | "));
}

void installGuardedScope() {
  setUncaughtErrorHandler([](std::exception_ptr error, const char* where) {
    const QString text = QString::fromUtf8(describeException(error));
    consoleLog(u"uncaught", QStringLiteral("%1: %2").arg(QString::fromUtf8(where), text), LogLevel::error);
    Json ctx = Json::object();
    ctx["exception"] = text.toStdString();
    ctx["stack_head"] = stackHeadOf(QString()).toStdString();
    Telemetry::instance().error(QStringLiteral("uncaught"), QStringLiteral("zone_error"), ctx);
  });
}

void installToolkitErrorHook() {
  setToolkitErrorHandler([](const ToolkitError& error) {
    presentToolkitErrorOnConsole(error);
    Json ctx = Json::object();
    ctx["exception"] = error.exception.toStdString();
    ctx["library"] = error.library.toStdString();
    ctx["stack"] = error.stack.toStdString();
    Telemetry::instance().error(QStringLiteral("uncaught"), QStringLiteral("flutter_error"), ctx);
  });
}

}  // namespace wendrake
