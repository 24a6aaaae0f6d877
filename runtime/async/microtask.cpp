/*
 * Runs queued functions in order from the Qt event loop. The first push posts one event, whose
 * delivery drains the queue, including tasks added meanwhile; runPendingMicrotasks drains at once
 * instead. Each task runs through runGuarded, so a throwing one is reported to the replaceable
 * handler and the rest still run.
 */
#include "runtime/async/microtask.h"

#include <deque>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "runtime/core/log.h"

namespace wendrake {
namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MicrotaskQueue : public QObject {
 public:
  void push(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    // One pending event serves all queued tasks. Neither the flag nor the deque is locked, so
    // pushes must come from the main thread.
    if (!posted_) {
      posted_ = true;
      QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
    }
  }

  bool drain() {
    bool ran = false;
    // Bounded so that a task that keeps requeueing itself cannot hang the loop.
    for (int i = 0; i < 100000 && !tasks_.empty(); ++i) {
      // Taken off the queue before it runs, since the task may push more or drain again itself.
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      ran = true;
      runGuarded(task, "microtask");
    }
    if (!tasks_.empty() && !posted_) {
      posted_ = true;
      QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
    }
    return ran;
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kDrainEvent) return QObject::event(e);
    // Cleared before draining; otherwise drain() could not post a new event for tasks left over at
    // its bound.
    posted_ = false;
    drain();
    return true;
  }

 private:
  std::deque<std::function<void()>> tasks_;
  bool posted_ = false;
};

MicrotaskQueue& queue() {
  static auto* q = new MicrotaskQueue;  // lives for the process, on the main thread
  return *q;
}

void defaultHandler(std::exception_ptr error, const char* where) {
  consoleLog(u"uncaught", QStringLiteral("%1: %2").arg(QString::fromUtf8(where),
                                                       QString::fromUtf8(describeException(error))),
             LogLevel::error);
}

UncaughtErrorHandler& handler() {
  static UncaughtErrorHandler h = defaultHandler;
  return h;
}

}  // namespace

void scheduleMicrotask(std::function<void()> task) { queue().push(std::move(task)); }

bool runPendingMicrotasks() { return queue().drain(); }

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler next) {
  UncaughtErrorHandler previous = std::move(handler());
  // An empty handler restores the default one.
  handler() = next ? std::move(next) : UncaughtErrorHandler(defaultHandler);
  return previous;
}

void reportUncaught(std::exception_ptr error, const char* where) {
  try {
    handler()(error, where);
  } catch (...) {
    // If the handler itself throws, the original error is still logged.
    defaultHandler(error, where);
  }
}

const char* describeException(const std::exception_ptr& error) {
  if (!error) return "no exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // The returned pointer lasts until the next call on the same thread that overwrites this text.
    thread_local std::string text;
    text = e.what();
    return text.c_str();
  } catch (...) {
    return "unknown exception";
  }
}

void runGuarded(const std::function<void()>& fn, const char* where) {
  try {
    fn();
  } catch (...) {
    reportUncaught(std::current_exception(), where);
  }
}

}  // namespace wendrake
