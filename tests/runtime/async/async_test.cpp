/*
 * Tests the async building blocks: completers and futures, spawned coroutines, the microtask
 * queue, streams and alive flags. Where a FakeClock is used, resumed work waits until the test
 * calls flush() or advance(), so the state before and after that point can be compared. The stream
 * tests check delivery inside add() itself, with listeners that cancel, subscribe, throw or
 * destroy the stream while it runs. Two of them watch a value held by the listeners through a
 * weak_ptr to see when the listeners are freed.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/async/stream.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"

namespace wendrake {
namespace {

QCoro::Task<void> awaitInto(Future<int> future, std::vector<std::string>* log) {
  log->push_back("waiting");
  const int v = co_await future;
  log->push_back("got " + std::to_string(v));
}

TEST(Completer, WaitersResumeOnALaterTurnNotInsideComplete) {
  FakeClock clock;
  Completer<int> completer;
  std::vector<std::string> log;
  spawn(awaitInto(completer.future(), &log), "test");
  spawn(awaitInto(completer.future(), &log), "test");
  // Both waiters are suspended already, as spawn runs a coroutine up to its first wait. complete()
  // only makes them ready, so "completed" is logged before either "got 7".
  completer.complete(7);
  log.push_back("completed");
  EXPECT_EQ(log, (std::vector<std::string>{"waiting", "waiting", "completed"}));
  clock.flush();
  EXPECT_EQ(log, (std::vector<std::string>{"waiting", "waiting", "completed", "got 7", "got 7"}));
  EXPECT_FALSE(completer.complete(8));
}

TEST(Completer, AbandonedCompleterBreaksThePromise) {
  FakeClock clock;
  std::string outcome;
  {
    Completer<int> completer;
    // The future and the pointer are passed as parameters, which the coroutine frame copies.
    // Captures would live in the temporary lambda, which is gone after this statement while the
    // coroutine still waits.
    spawn(
        [](Future<int> f, std::string* out) -> QCoro::Task<void> {
          try {
            co_await f;
            *out = "value";
          } catch (const BrokenPromise&) {
            *out = "broken";
          }
        }(completer.future(), &outcome),
        "test");
  }
  clock.flush();
  EXPECT_EQ(outcome, "broken");
}

TEST(Completer, ErrorsReachTheWaiterAndWhenCompleteRuns) {
  FakeClock clock;
  Completer<void> completer;
  std::string outcome;
  bool callback = false;
  completer.future().whenComplete([&] { callback = true; });
  spawn(
      [](Future<void> f, std::string* out) -> QCoro::Task<void> {
        try {
          co_await f;
        } catch (const std::runtime_error& e) {
          *out = e.what();
        }
      }(completer.future(), &outcome),
      "test");
  completer.completeError(std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_FALSE(callback);
  clock.flush();
  EXPECT_EQ(outcome, "boom");
  EXPECT_TRUE(callback);
}

TEST(Spawn, UncaughtExceptionsReachTheHandler) {
  FakeClock clock;
  std::vector<std::string> reports;
  auto previous = setUncaughtErrorHandler([&](std::exception_ptr e, const char* where) {
    reports.push_back(std::string(where) + ": " + describeException(e));
  });
  spawn(
      []() -> QCoro::Task<void> {
        co_await delay(Millis(10));
        throw std::runtime_error("late failure");
      }(),
      "worker");
  // Runs before the worker, which sleeps 10 ms on the fake clock, so its report comes first.
  scheduleMicrotask([] { throw std::logic_error("task failure"); });
  clock.advance(Millis(10));
  // The handler refers to the local `reports`, so it must not stay installed after the test.
  setUncaughtErrorHandler(previous);
  EXPECT_EQ(reports, (std::vector<std::string>{"microtask: task failure", "worker: late failure"}));
}

TEST(Microtask, RunInQueueOrderIncludingOnesQueuedMeanwhile) {
  std::vector<int> order;
  scheduleMicrotask([&] {
    order.push_back(1);
    // Queued while 1 runs, when 2 is already in line, so it comes after 2 but still within the
    // same runPendingMicrotasks call.
    scheduleMicrotask([&] { order.push_back(3); });
  });
  scheduleMicrotask([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(runPendingMicrotasks());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(runPendingMicrotasks());
}

TEST(Stream, DeliversToCurrentListenersAndStopsWhenSubscriptionDies) {
  Stream<int> stream;
  std::vector<std::string> got;
  Subscription late;
  // During event 1 this listener adds `late`, which doesn't get that event. `b` cancels itself
  // after b1, so event 2 reaches `a` and then `late`.
  auto a = stream.listen([&](const int& v) {
    got.push_back("a" + std::to_string(v));
    if (!late.active())
      late = stream.listen([&](const int& w) { got.push_back("late" + std::to_string(w)); });
  });
  Subscription b = stream.listen([&](const int& v) {
    got.push_back("b" + std::to_string(v));
    b.cancel();
  });
  stream.add(1);
  stream.add(2);
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "b1", "a2", "late2"}));
  a.cancel();
  late = Subscription();
  EXPECT_FALSE(stream.hasListeners());
}

TEST(Stream, AListenerMayDestroyTheStreamWhileItDelivers) {
  // The listeners still in line get the event; the listeners themselves (and what
  // they hold) go once the outermost delivery ends.
  struct Case {
    const char* name;
    int listeners;
    bool nested;  // the first listener adds a second event before the stream goes
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one listener", 1, false, {"0:1"}},
      {"three listeners", 3, false, {"0:1", "1:1", "2:1"}},
      {"one listener, inside a nested delivery", 1, true, {"0:1", "0:2"}},
      {"two listeners, inside a nested delivery", 2, true, {"0:1", "0:2", "1:2", "1:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = std::make_unique<Stream<int>>();
    std::vector<std::string> got;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldWeak = held;
    std::vector<Subscription> subs;
    for (int i = 0; i < c.listeners; ++i) {
      subs.push_back(stream->listen([&, i, held](const int& v) {
        got.push_back(std::to_string(i) + ":" + std::to_string(v));
        if (i != 0 || !stream) return;
        // With two listeners, listener 0 logs 0:1 and adds 2. Inside that delivery it logs 0:2 and
        // drops the stream, listener 1 still gets 1:2, and then the outer delivery goes on to 1:1.
        if (c.nested && v == 1) {
          stream->add(2);
          return;
        }
        stream.reset();
        EXPECT_FALSE(heldWeak.expired());
      }));
    }
    // From here the listeners' copies alone keep the value alive, so heldWeak expires just when
    // the last listener is freed.
    held.reset();
    stream->add(1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(heldWeak.expired());
    // Cancelling after the stream went is harmless.
    for (Subscription& sub : subs) sub.cancel();
  }
}

TEST(Stream, AThrowingListenerLeavesTheStreamWhole) {
  auto stream = std::make_unique<Stream<int>>();
  std::vector<int> got;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> heldWeak = held;
  Subscription sub = stream->listen([&, held](const int& v) {
    got.push_back(v);
    if (v == 1) throw std::runtime_error("boom");
    if (v == 3) stream.reset();
  });
  held.reset();
  // The exception leaves add() and must also end that delivery; if it still counted as running,
  // the reset in event 3 would not free the listener.
  EXPECT_THROW(stream->add(1), std::runtime_error);
  stream->add(2);
  stream->add(3);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(stream, nullptr);
  // Nothing keeps the core, and with it the listener, alive.
  EXPECT_TRUE(heldWeak.expired());
}

TEST(AliveFlag, TokenSeesTheOwnerGo) {
  // Declared outside the block so that it outlives the flag it is asked about.
  AliveToken token;
  {
    AliveFlag flag;
    token = flag.token();
    EXPECT_TRUE(token.alive());
  }
  EXPECT_FALSE(token.alive());
}

}  // namespace
}  // namespace wendrake
