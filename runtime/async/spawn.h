#pragma once
// Fire-and-forget work: the task runs on its own, and anything it throws goes to
// the uncaught-error handler with `what` as its place. Nothing fails silently.

#include <qcoro/qcorotask.h>

namespace wendrake {

void spawn(QCoro::Task<void> task, const char* what);

template <class T>
void spawn(QCoro::Task<T> task, const char* what) {
  spawn([](QCoro::Task<T> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(std::move(task)), what);
}

// Awaits the task and drops whatever it throws: for work whose failure is handled
// inside it and must not reach the uncaught-error handler.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task);

}  // namespace wendrake
