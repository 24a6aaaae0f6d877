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

// How much slower than a quiet machine this run may be: WENDRAKE_TEST_TIME_SCALE
// (a number, at least 1; 1 when unset). Every real-time limit of a wait is multiplied by
// it, so a loaded machine makes a run slower but not red.
double testTimeScale();

// A real-time limit of `ms` on a quiet machine, scaled for this run. A limit under
// kStepMs is one step of a loop that moves a fake clock between real waits, not a limit
// to give up at, and stays as it is: scaling it would only slow the loop.
inline constexpr int kStepMs = 200;
int scaledMs(int ms);

// Processes real events until `done` holds or `timeoutMs` (scaled) of real time passes;
// for waiting on loopback I/O. Timers of the code under test still run on the fake clock.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes real events until every HTTP request the code under test made is known to
// its client to be out. The hub can hold a request a moment before its client hears it
// left, and the client's connection time-out runs until then: a test waits for this
// before it moves the fake clock past that time-out.
bool waitRequestsSent(int timeoutMs = 5000);

// Processes real events for `ms` of real time, unscaled: for letting loopback I/O that a
// test expects not to happen have its chance.
void pumpEvents(int ms);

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

// The source tree's folder `relative` (such as "tests/app/x"), as the build names it:
// test data is found there whatever the build and working folders are.
QString sourcePath(const QString& relative);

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
