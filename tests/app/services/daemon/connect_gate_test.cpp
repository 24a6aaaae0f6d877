// Connects of one client never overlap: each waits for the one that held the gate
// when it arrived, however that one ended.
#include "app/services/daemon/connect_gate.h"

#include <gtest/gtest.h>

#include "runtime/async/microtask.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;

// A connect under the test's control: started turns true once it is through the gate, and release
// holds it there until the test completes it.
struct Step {
  Completer<bool> release;
  bool started = false;
};

QCoro::Task<bool> runStep(ConnectGate& gate, Step& step) {
  // The ticket is a local of the coroutine, so the gate stays held until the release result has
  // arrived and the coroutine ends.
  ConnectGate::Ticket ticket = co_await gate.enter();
  step.started = true;
  co_return co_await step.release.future();
}

// One microtask can queue another, so this runs until none are left.
void settle() {
  while (runPendingMicrotasks()) {
  }
}

TEST(ConnectGateTest, ALaterConnectStartsWhenTheEarlierOneEnds) {
  ConnectGate gate;
  Step first, second, third;
  auto a = start(runStep(gate, first));
  auto b = start(runStep(gate, second));
  auto c = start(runStep(gate, third));
  settle();
  EXPECT_TRUE(first.started);
  EXPECT_FALSE(second.started);
  EXPECT_FALSE(third.started);
  EXPECT_FALSE(gate.isFree());

  // The holder ends with false, which lets the waiting ones in just as a success would.
  first.release.complete(false);
  settle();
  ASSERT_TRUE(a->has_value());
  EXPECT_FALSE(**a);
  // Both waited for the same holder, so both start now.
  EXPECT_TRUE(second.started);
  EXPECT_TRUE(third.started);

  second.release.complete(true);
  third.release.complete(true);
  settle();
  EXPECT_TRUE(**b);
  EXPECT_TRUE(**c);
  EXPECT_TRUE(gate.isFree());
}

TEST(ConnectGateTest, RunGivesTheOperationsResultAndReleasesTheGateOnFailure) {
  ConnectGate gate;
  Completer<bool> firstDone;
  bool secondStarted = false;
  // The gate and the completer are parameters, not captures: this lambda is a temporary that is
  // gone once the statement ends, while its coroutine runs on with its own parameters.
  auto failing = start([](ConnectGate& g, Completer<bool>& done) -> QCoro::Task<bool> {
    try {
      co_return co_await g.run([&done]() -> QCoro::Task<bool> {
        co_await done.future();
        throw std::runtime_error("connect failed");
      });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what()) == "connect failed";
    }
  }(gate, firstDone));
  auto second = start(gate.run([&secondStarted]() -> QCoro::Task<int> {
    secondStarted = true;
    co_return 7;
  }));
  settle();
  EXPECT_FALSE(secondStarted);
  firstDone.complete(true);
  settle();
  ASSERT_TRUE(failing->has_value());
  EXPECT_TRUE(**failing);  // the failure reached its own caller unchanged
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ(**second, 7);
  EXPECT_TRUE(gate.isFree());

  // An operation without a result still goes through the gate and gives it back.
  auto plain = start(gate.run([]() -> QCoro::Task<void> { co_return; }));
  settle();
  EXPECT_TRUE(*plain);
  EXPECT_TRUE(gate.isFree());
}

}  // namespace
}  // namespace wendrake
