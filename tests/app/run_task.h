#pragma once
// Runs a task that gives nothing and tells when it has finished.

#include <memory>

#include <qcoro/qcorotask.h>

#include "runtime/async/spawn.h"

namespace wendrake::testing {

inline std::shared_ptr<bool> startVoid(QCoro::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  spawn([](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
    co_await std::move(t);
    *d = true;
  }(std::move(task), done),
        "test task");
  return done;
}

}  // namespace wendrake::testing
