#pragma once
// Runs a task on its own and keeps its result for the test to wait on.

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "runtime/async/spawn.h"

namespace wendrake::testing {

template <class T>
using Outcome = std::shared_ptr<std::optional<T>>;

template <class T>
Outcome<T> start(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  spawn([](QCoro::Task<T> t, Outcome<T> o) -> QCoro::Task<void> { o->emplace(co_await std::move(t)); }(std::move(task),
                                                                                                       out),
        "test task");
  return out;
}

}  // namespace wendrake::testing
