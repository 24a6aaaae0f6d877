#include <gtest/gtest.h>

#include <map>

#include "app/services/daemon/daemon_route_executor.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

struct ScriptedRouteAttempt {
  int afterMs;
  bool ok;
  bool raises = false;
};

// Attempts keyed by their daemon target; records when each started.
struct ExecutorScript {
  std::map<QString, ScriptedRouteAttempt> byTarget;
  std::map<QString, qint64> startedAt;

  DaemonRouteExecutor<bool>::AttemptFn fn() {
    return [this](DaemonRouteAttempt attempt) -> QCoro::Task<bool> { return runScripted(this, attempt.daemonTarget); };
  }
  static QCoro::Task<bool> runScripted(ExecutorScript* self, QString target) {
    self->startedAt[target] = Clock::current().monotonic().count();
    const ScriptedRouteAttempt s = self->byTarget.at(target);
    co_await delay(Millis(s.afterMs));
    if (s.raises) throw std::runtime_error("boom");
    co_return s.ok;
  }
};

std::vector<DaemonRouteAttempt> executorAttempts(std::initializer_list<const char*> targets) {
  std::vector<DaemonRouteAttempt> out;
  for (const char* t : targets) out.push_back(DaemonRouteAttempt::regionalRelay("wss://relay.example/r", t));
  return out;
}

QStringList outcomeTargets(const std::vector<DaemonRouteAttemptOutcome>& outcomes) {
  QStringList out;
  for (const auto& o : outcomes) out << o.attempt.daemonTarget;
  return out;
}

template <class T>
T executorSettle(FakeClock& clock, testing::Outcome<T> out) {
  for (int i = 0; i < 200 && !out->has_value(); ++i) clock.advance(Millis(10));
  EXPECT_TRUE(out->has_value());
  return out->value();
}

TEST(DaemonRouteExecutorTest, RunStopsAtTheFirstSuccessAndTurnsRaisesIntoFailures) {
  FakeClock clock;
  ExecutorScript script;
  script.byTarget = {{"a", {10, false, true}}, {"b", {20, true}}, {"c", {0, true}}};
  DaemonRoutePlan plan;
  plan.attempts = executorAttempts({"a", "b", "c"});
  const auto result = executorSettle(clock, testing::start(daemonBoolRouteExecutor().run(plan, script.fn())));
  EXPECT_EQ(outcomeTargets(result.attempts), (QStringList{"a", "b"}));
  EXPECT_EQ(result.attempts[0].error, QStringLiteral("boom"));
  EXPECT_FALSE(result.attempts[0].succeeded);
  EXPECT_EQ(result.attempts[1].elapsed, Millis(20));
  EXPECT_EQ(result.successfulAttempt()->daemonTarget, "b");
  EXPECT_TRUE(result.launchedAttempts.empty());
}

TEST(DaemonRouteExecutorTest, RaceStaggersAndAFailureLaunchesTheNextAtOnce) {
  struct Case {
    const char* name;
    std::map<QString, ScriptedRouteAttempt> script;
    std::map<QString, qint64> starts;
    QStringList outcomes;
    QStringList unresolved;
    bool succeeded;
  };
  const std::vector<Case> cases = {
      {"first fails at 50 ms", {{"a", {50, false}}, {"b", {1000, false}}, {"c", {10, true}}},
       {{"a", 0}, {"b", 50}, {"c", 300}}, {"a", "c"}, {"b"}, true},
      {"second wins while first runs", {{"a", {2000, true}}, {"b", {100, true}}},
       {{"a", 0}, {"b", 250}}, {"b"}, {"a"}, true},
      {"all fail, completion order", {{"a", {400, false}}, {"b", {100, false}}, {"c", {10, false}}},
       {{"a", 0}, {"b", 250}, {"c", 350}}, {"b", "c", "a"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    ExecutorScript script;
    script.byTarget = c.script;
    std::vector<DaemonRouteAttempt> attempts;
    for (const auto& [t, s] : c.script) attempts.push_back(DaemonRouteAttempt::regionalRelay("wss://r/", t));
    const auto result = executorSettle(clock, testing::start(daemonBoolRouteExecutor().runRace(attempts, script.fn())));
    EXPECT_EQ(script.startedAt, c.starts);
    EXPECT_EQ(outcomeTargets(result.attempts), c.outcomes);
    QStringList unresolved;
    for (const auto& a : result.unresolvedAttempts()) unresolved << a.daemonTarget;
    EXPECT_EQ(unresolved, c.unresolved);
    EXPECT_EQ(result.succeeded(), c.succeeded);
    clock.advance(Millis(3000));  // late outcomes are dropped
  }
}

TEST(DaemonRouteExecutorTest, RaceOfOneRunsNothing) {
  FakeClock clock;
  ExecutorScript script;
  script.byTarget = {{"a", {0, true}}};
  const auto result =
      executorSettle(clock, testing::start(daemonBoolRouteExecutor().runRace(executorAttempts({"a"}), script.fn())));
  EXPECT_TRUE(result.attempts.empty());
  EXPECT_TRUE(result.launchedAttempts.empty());
  EXPECT_FALSE(result.succeeded());
  EXPECT_TRUE(script.startedAt.empty());
}

}  // namespace
}  // namespace wendrake
