#pragma once
// Runs asynchronous operations one after another: each waits until the one run
// before it through the same gate has finished (whatever its outcome). Used where a
// read-change-write of one stored value must not overlap another.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"

namespace wendrake {

class SerialGate {
 public:
  // The gate may go away while operations wait; they still run in order. Pass a
  // named std::function: a lambda converted inside the co_await expression is a
  // temporary this compiler may destroy twice.
  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
    std::optional<Future<void>> previous = std::move(tail_);
    Completer<void> mine;
    tail_ = mine.future();
    if (previous) {
      try {
        co_await *previous;
      } catch (...) {
        // An abandoned predecessor has finished as far as the order goes.
      }
    }
    if constexpr (std::is_void_v<T>) {
      co_await operation();
      mine.complete();
    } else {
      T result = co_await operation();
      mine.complete();
      co_return result;
    }
  }

 private:
  std::optional<Future<void>> tail_;
};

}  // namespace wendrake
