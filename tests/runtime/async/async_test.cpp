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
  scheduleMicrotask([] { throw std::logic_error("task failure"); });
  clock.advance(Millis(10));
  setUncaughtErrorHandler(previous);
  EXPECT_EQ(reports, (std::vector<std::string>{"microtask: task failure", "worker: late failure"}));
}

TEST(Microtask, RunInQueueOrderIncludingOnesQueuedMeanwhile) {
  std::vector<int> order;
  scheduleMicrotask([&] {
    order.push_back(1);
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

TEST(AliveFlag, TokenSeesTheOwnerGo) {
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
