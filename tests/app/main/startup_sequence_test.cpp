#include <stdexcept>

#include <gtest/gtest.h>

#include "app/main/startup_sequence.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TEST(StartupSequence, RunsStepsInOrderAwaitingEachAndGoesOnAfterAFailingStep) {
  FakeClock clock;
  QStringList uncaught;
  auto previous = setUncaughtErrorHandler(
      [&](std::exception_ptr e, const char* where) { uncaught << QString::fromUtf8(where) + ": " + describeException(e); });

  QStringList ran;
  StartupSequence seq;
  seq.add("slow", [&]() -> QCoro::Task<void> {
    co_await delay(Millis(500));
    ran << "slow";
  });
  seq.addSync("sync", [&] { ran << "sync"; });
  seq.add("bad file", [&]() -> QCoro::Task<void> {
    ran << "bad file";
    throw std::runtime_error("log unreadable");
    co_return;
  });
  seq.addSync("throws at once", [&] { throw std::runtime_error("migration read failed"); });
  seq.addSync("root", [&] { ran << "root"; });

  auto done = testing::start(seq.run());
  runPendingMicrotasks();
  EXPECT_TRUE(ran.isEmpty());  // the first step is still waiting
  clock.advance(Millis(500));
  clock.flush();
  ASSERT_TRUE(*done);
  EXPECT_EQ(ran, (QStringList{"slow", "sync", "bad file", "root"}));
  EXPECT_EQ(seq.failed(), (QStringList{"bad file", "throws at once"}));
  ASSERT_EQ(uncaught.size(), 2);
  EXPECT_TRUE(uncaught[0].contains("log unreadable"));
  EXPECT_TRUE(uncaught[1].contains("migration read failed"));
  setUncaughtErrorHandler(previous);
}

TEST(StartupSequence, StackHeadKeepsAtMostThreeLines) {
  const struct {
    QString stack;
    QString head;
  } cases[] = {
      {"", ""},
      {"#0 main", "#0 main"},
      {"#0 a\n#1 b\n#2 c\n#3 d\n", "#0 a | #1 b | #2 c"},
  };
  for (const auto& c : cases) EXPECT_EQ(stackHeadOf(c.stack), c.head) << c.stack.toStdString();
}

}  // namespace
}  // namespace wendrake
