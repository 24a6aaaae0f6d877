#pragma once
// Helpers shared by every test executable.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {
class FakeClock;
}

namespace wendrake::testing {

// Processes real events until `done` holds or `timeoutMs` of real time passes; for
// waiting on loopback I/O. Timers of the code under test still run on the fake clock.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Moves the fake clock from one due timer to the next, with real I/O between, until
// none is left or `limit` of fake time has passed. What a disposed container left
// waiting (retry pauses, probe budgets, request time-outs) then runs out as on a real
// clock, so those coroutines end and free what they hold: left to a destroyed fake
// clock, they would never resume. Returns whether no timer is left.
bool runOutPendingTimers(FakeClock& clock, Millis limit = Millis(120000));

// A JSON text that a test knows to be valid.
inline Json parseJson(const char* text) { return *json::parse(std::string_view(text)); }

// The shorter of two real-time runs of `work`: for tests that compare two ways of
// doing the same thing in one run, so the machine's load counts for both.
template <class Work>
std::chrono::steady_clock::duration fastestOf(Work&& work) {
  auto best = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 2; ++run) {
    const auto began = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::steady_clock::now() - began);
  }
  return best;
}

// A fresh empty folder under the run's temporary root.
QString freshFolder(const QString& name);

// What an awaited task or future gave, once it has: none while still pending.
template <class T>
using Outcome = std::shared_ptr<std::optional<T>>;

// Runs the task on its own and keeps its result for the test to check.
template <class T>
Outcome<T> start(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  spawn([](QCoro::Task<T> t, Outcome<T> o) -> QCoro::Task<void> { o->emplace(co_await std::move(t)); }(std::move(task),
                                                                                                       out),
        "test task");
  return out;
}

// For a task that gives nothing: true once it has finished.
inline std::shared_ptr<bool> start(QCoro::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  spawn([](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
    co_await std::move(t);
    *d = true;
  }(std::move(task), done),
        "test task");
  return done;
}

template <class T>
Outcome<T> start(Future<T> future) {
  auto out = std::make_shared<std::optional<T>>();
  spawn([](Future<T> f, Outcome<T> o) -> QCoro::Task<void> { o->emplace(co_await f); }(std::move(future), out),
        "test future");
  return out;
}

}  // namespace wendrake::testing
