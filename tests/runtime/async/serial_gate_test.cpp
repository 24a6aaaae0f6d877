#include "runtime/async/serial_gate.h"

#include <gtest/gtest.h>

#include "runtime/async/microtask.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

struct Step {
  Completer<int> release;
  bool started = false;
};

QCoro::Task<int> runStep(SerialGate& gate, Step& step) {
  const SerialGate::Ticket turn = co_await gate.enter();
  step.started = true;
  co_return co_await step.release.future();
}

void settle() {
  while (runPendingMicrotasks()) {
  }
}

TEST(SerialGate, EachHolderWaitsForEveryEarlierOneInArrivalOrder) {
  auto gate = std::make_unique<SerialGate>();
  Step first, second, third;
  auto a = testing::start(runStep(*gate, first));
  auto b = testing::start(runStep(*gate, second));
  auto c = testing::start(runStep(*gate, third));
  // Callers already waiting keep their order when the gate itself goes away.
  gate.reset();
  settle();
  EXPECT_TRUE(first.started);
  EXPECT_FALSE(second.started);

  first.release.complete(1);
  settle();
  EXPECT_EQ(a->value_or(0), 1);
  EXPECT_TRUE(second.started);
  EXPECT_FALSE(third.started);

  // A holder that fails still lets the next one in.
  second.release.completeError(std::make_exception_ptr(std::runtime_error("write failed")));
  settle();
  EXPECT_FALSE(b->has_value());
  EXPECT_TRUE(third.started);
  third.release.complete(3);
  settle();
  EXPECT_EQ(c->value_or(0), 3);
}

}  // namespace
}  // namespace wendrake
