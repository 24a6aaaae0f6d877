#include "runtime/async/spawn.h"

#include "runtime/async/microtask.h"

namespace wendrake {
namespace {

// `what` points at a string literal, so holding the pointer across suspension is safe.
QCoro::Task<void> guarded(QCoro::Task<void> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportUncaught(std::current_exception(), what);
  }
}

}  // namespace

void spawn(QCoro::Task<void> task, const char* what) {
  // Dropping the returned task detaches it; the coroutine frame frees itself when done.
  (void)guarded(std::move(task), what);
}

QCoro::Task<void> ignoringFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace wendrake
