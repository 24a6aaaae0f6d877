#pragma once
// Racing a pending result against a time-out on the runtime clock.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

// The future's value, or none when `timeout` passes first on the runtime clock (or
// the future fails).
template <class T>
QCoro::Task<std::optional<T>> awaitWithin(Future<T> future, Millis timeout) {
  struct Race {
    Completer<std::optional<T>> done;
    Timer timer;
  };
  auto race = std::make_shared<Race>();
  std::weak_ptr<Race> weak = race;
  race->timer.start(timeout, [weak] {
    if (auto r = weak.lock()) r->done.complete(std::nullopt);
  });
  future.whenComplete([weak, future] {
    auto r = weak.lock();
    if (!r) return;
    try {
      r->done.complete(std::optional<T>(future.await_resume()));
    } catch (...) {
      r->done.complete(std::nullopt);
    }
  });
  std::optional<T> out = co_await race->done.future();
  race->timer.stop();
  co_return out;
}

}  // namespace wendrake
