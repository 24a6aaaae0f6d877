// Connections to two machines taking turns at planning, against a reference model:
// seeded random schedules of connects, plans that win, fail, raise or lose their
// owner, reused winners that connect or fail, and owners going stale. After each
// step: at most one plan runs per machine, a waiter moves only when the plan it
// waited on ends, and then it gets exactly that plan's winner or its failure (or the
// lead, when that plan went without a word). At the end every connection finished.
// WENDRAKE_PLAN_TURNS_SEEDS (default 150) and WENDRAKE_PLAN_TURNS_FIRST_SEED pick the
// schedules; a long run sets many seeds.
#include "app/services/route/daemon_route_plan_turns.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "runtime/async/microtask.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// An unset, non-numeric, zero or negative variable gives the fallback, so seed 0 cannot be chosen
// this way.
int modelSetting(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok && value > 0 ? value : fallback;
}

// The result carries the attempt that succeeded, and its URL is how the test recognises the winner
// handed to the waiters.
DaemonRouteConnectionResult connectedOver(const DaemonRouteAttempt& attempt) {
  DaemonRouteConnectionResult r;
  r.execution.attempts.push_back({.attempt = attempt, .succeeded = true});
  return r;
}

DaemonRouteConnectionResult notConnected(const DaemonRouteAttempt& attempt) {
  DaemonRouteConnectionResult r;
  // This error text appears again inside kPlanFailure; the two have to change together.
  r.execution.attempts.push_back({.attempt = attempt, .succeeded = false, .error = QStringLiteral("refused")});
  return r;
}

// How the lead words the failure of its one refused attempt.
const QString kPlanFailure = QStringLiteral("no route connected (direct: refused)");

enum class Phase { waiting, planning, reusing, done };

// What the implementation did with one connection, as its steps saw it.
struct Caller {
  int machine = 0;
  // Goes from true to false at most once; a stale owner never becomes current again.
  bool current = true;
  // Set to planning or reusing by the step callbacks, and moved on by end() and raise() when that
  // step is over.
  Phase seen = Phase::waiting;
  // Holds a value exactly while a step of this connection is suspended, which makes it the test
  // for who can be ended.
  std::optional<Completer<DaemonRouteConnectionResult>> pending;
  std::optional<DaemonRoutePlan> reusedPlan;
  int plansRun = 0;
  int reuses = 0;
  testing::Outcome<PlanTurnResult> outcome;
  bool raised = false;
};

// What the model says of it.
struct Expected {
  Phase phase = Phase::waiting;
  // Becomes 2 when a reused winner fails to connect; a second such failure is final.
  int rounds = 1;
  std::optional<QString> winnerUrl;      // reusing: the winner it was given
  std::optional<QString> sharedFailure;  // done as a waiter of a failed plan
};

// Nobody queues while runner is empty: when a plan ends, either the whole queue is answered or its
// first member becomes the runner.
struct MachineModel {
  std::optional<int> runner;
  std::deque<int> queue;
};

// Each action updates the model first and only then completes the suspended step. drain() lets the
// implementation catch up, and check() compares the two, so a check before draining would see the
// implementation lagging behind.
class Schedule {
 public:
  explicit Schedule(unsigned seed) : rng_(seed) {}

  // Returns an empty string when the whole schedule held, otherwise the step and the first
  // mismatch.
  std::string run(int steps) {
    for (int step = 0; step < steps; ++step) {
      const std::string what = act();
      drain();
      if (std::string bad = check(); !bad.empty()) return "step " + std::to_string(step) + " (" + what + "): " + bad;
    }
    // Wind down: whatever runs fails, until nobody runs.
    for (int round = 0; round < 500; ++round) {
      // Ends the pending caller with the lowest number each round. A caller has at most two steps
      // to end, a failed reuse and then one more, so 60 callers need no more than 120 of the 500
      // rounds.
      std::optional<int> busy;
      for (std::size_t i = 0; i < callers_.size() && !busy; ++i) {
        if (callers_[i].pending) busy = static_cast<int>(i);
      }
      if (!busy) break;
      end(*busy, false);
      drain();
      if (std::string bad = check(); !bad.empty()) return "wind-down: " + bad;
    }
    for (std::size_t i = 0; i < callers_.size(); ++i) {
      // Finds a waiter that was forgotten: it has no pending step, so the loop above would stop
      // without noticing it.
      if (!callers_[i].outcome->has_value()) return "caller " + std::to_string(i) + " never finished";
    }
    return {};
  }

 private:
  static QString key(int machine) { return QStringLiteral("m") + QString::number(machine); }
  // The port names the caller, 8003 for caller 3, so a reused URL tells whose plan won.
  static QString urlOf(int caller) {
    return QStringLiteral("ws://10.0.0.1:") + QString::number(8000 + caller) + QStringLiteral("/ws");
  }

  // Finished steps resume through microtasks, which may queue more of them. The limit of 100 keeps
  // an endless chain from hanging the test.
  void drain() {
    for (int i = 0; i < 100 && runPendingMicrotasks(); ++i) {
    }
  }

  std::string act() {
    const int roll = static_cast<int>(rng_() % 100);
    // The first action has to be a connect, as the other kinds need an existing caller.
    if (roll < 30 || callers_.empty()) return connect(static_cast<int>(rng_() % 2));
    std::vector<int> busy;
    for (std::size_t i = 0; i < callers_.size(); ++i) {
      if (callers_[i].pending) busy.push_back(static_cast<int>(i));
    }
    // Rolls of 30 to 84 end a running step. When none is running, they fall through and make an
    // owner stale instead.
    if (roll < 85 && !busy.empty()) {
      const int who = busy[rng_() % busy.size()];
      // 0 raises if the caller is planning, 1 to 3 fail and 4 to 9 succeed. A caller that is
      // reusing has no raise, so for it 0 is a failure too.
      const int how = static_cast<int>(rng_() % 10);
      if (how == 0 && callers_[static_cast<std::size_t>(who)].seen == Phase::planning) return raise(who);
      const bool ok = how >= 4;
      end(who, ok);
      return (ok ? "success of " : "failure of ") + std::to_string(who);
    }
    // May pick a caller that has finished or is already stale; the model does not change then.
    const int who = static_cast<int>(rng_() % callers_.size());
    callers_[static_cast<std::size_t>(who)].current = false;
    return "owner of " + std::to_string(who) + " goes stale";
  }

  // The model's take(): the lead when the machine is free, else the end of the line.
  void modelTake(int id) {
    MachineModel& m = machines_[callers_[static_cast<std::size_t>(id)].machine];
    Expected& e = expected_[static_cast<std::size_t>(id)];
    if (!m.runner) {
      m.runner = id;
      e.phase = Phase::planning;
    } else {
      m.queue.push_back(id);
      e.phase = Phase::waiting;
    }
  }

  std::string connect(int machine) {
    const int id = static_cast<int>(callers_.size());
    callers_.push_back(Caller{.machine = machine});
    expected_.push_back(Expected{});
    // The model moves before the coroutine starts, so its view is settled whatever the
    // implementation does straight away.
    modelTake(id);
    PlanTurnSteps steps;
    steps.isCurrent = [this, id] { return callers_[static_cast<std::size_t>(id)].current; };
    // Stands in for the real planning: it notes that it was called and then suspends until end()
    // or raise() settles the completer.
    steps.planAndConnect = [this, id]() -> QCoro::Task<DaemonRouteConnectionResult> {
      Caller& me = callers_[static_cast<std::size_t>(id)];
      me.seen = Phase::planning;
      me.plansRun += 1;
      me.pending.emplace();
      // Kept in the coroutine's own frame, because end() empties me.pending before it completes
      // the step.
      Future<DaemonRouteConnectionResult> f = me.pending->future();
      DaemonRouteConnectionResult r = co_await f;
      co_return r;
    };
    steps.connectOver = [this, id](DaemonRoutePlan plan) -> QCoro::Task<DaemonRouteConnectionResult> {
      Caller& me = callers_[static_cast<std::size_t>(id)];
      me.seen = Phase::reusing;
      me.reuses += 1;
      // Kept for check(), which compares it with the model's winner, and for end(), which takes
      // its attempt from it.
      me.reusedPlan = plan;
      me.pending.emplace();
      Future<DaemonRouteConnectionResult> f = me.pending->future();
      DaemonRouteConnectionResult r = co_await f;
      co_return r;
    };
    // The lambda captures nothing and gets all it needs as parameters. Those live in the coroutine
    // frame, while captures would vanish with the temporary lambda at the first suspension.
    callers_.back().outcome = testing::start([](DaemonRoutePlanTurns& turns, QString k, PlanTurnSteps s,
                                                bool* raised) -> QCoro::Task<PlanTurnResult> {
      try {
        QCoro::Task<PlanTurnResult> t = connectInPlanTurn(turns, k, std::move(s));
        PlanTurnResult r = co_await std::move(t);
        co_return r;
      } catch (const std::exception&) {
        *raised = true;
        // A plan that raises still finishes its outcome, with an empty result that has no shared
        // failure, just as the model expects.
        co_return PlanTurnResult{};
      }
    }(turns_, key(machine), std::move(steps), &callers_.back().raised));
    return "connect " + std::to_string(id) + " to machine " + std::to_string(machine);
  }

  // A plan ends: with a word (a winner, or a failure while its owner holds) every
  // waiter gets it; without one the first waiter leads.
  void planEnded(int id, std::optional<QString> winnerUrl, std::optional<QString> failure) {
    MachineModel& m = machines_[callers_[static_cast<std::size_t>(id)].machine];
    m.runner.reset();
    // Reached when the plan raised, or failed after its owner went stale. Just the first waiter
    // moves up; the others keep their places behind it.
    if (!winnerUrl && !failure) {
      if (!m.queue.empty()) {
        m.runner = m.queue.front();
        m.queue.pop_front();
        expected_[static_cast<std::size_t>(*m.runner)].phase = Phase::planning;
      }
      return;
    }
    for (const int w : m.queue) {
      Expected& e = expected_[static_cast<std::size_t>(w)];
      // A winner goes to waiters whose owner still holds. A stale one finishes with neither winner
      // nor failure, since failure is empty in that case; a failed plan finishes all of them with
      // the same text.
      if (winnerUrl && callers_[static_cast<std::size_t>(w)].current) {
        e.phase = Phase::reusing;
        e.winnerUrl = winnerUrl;
      } else {
        e.phase = Phase::done;
        e.sharedFailure = failure;
      }
    }
    // The machine is free from here on: callers reusing a winner hold no turn, so several can
    // connect at once while a new plan starts.
    m.queue.clear();
  }

  void end(int id, bool ok) {
    Caller& c = callers_[static_cast<std::size_t>(id)];
    Expected& e = expected_[static_cast<std::size_t>(id)];
    // Copied out first, since completing it can lead the same caller into another step that fills
    // c.pending again.
    Completer<DaemonRouteConnectionResult> pending = *c.pending;
    c.pending.reset();
    if (c.seen == Phase::planning) {
      const DaemonRouteAttempt attempt = DaemonRouteAttempt::direct(urlOf(id), key(c.machine), Millis(1000));
      e.phase = Phase::done;
      // A success counts even if its owner went stale, but a failure is passed on only while the
      // owner holds.
      planEnded(id, ok ? std::optional<QString>(urlOf(id)) : std::nullopt,
                !ok && c.current ? std::optional<QString>(kPlanFailure) : std::nullopt);
      c.seen = Phase::done;
      pending.complete(ok ? connectedOver(attempt) : notConnected(attempt));
      return;
    }
    // The connection is made over the winner's URL, not this caller's own.
    const DaemonRouteAttempt attempt = c.reusedPlan->attempts.front();
    c.seen = Phase::done;
    // Say caller 1 reuses the URL of caller 0 on port 8000 and is refused. It takes a turn again:
    // on a free machine it plans with its own port 8001, otherwise it queues. A stale owner, or a
    // second refusal, ends it.
    if (!ok && c.current && e.rounds == 1) {
      // A winner that does not connect here: one more turn of its own.
      e.rounds = 2;
      e.winnerUrl.reset();
      modelTake(id);
      // Back to waiting even if the model already says planning; the planAndConnect step sets that
      // during drain().
      c.seen = Phase::waiting;
    } else {
      e.phase = Phase::done;
    }
    pending.complete(ok ? connectedOver(attempt) : notConnected(attempt));
  }

  // Only for a caller that is planning, which act() makes sure of. The model gets neither winner
  // nor failure, so the next waiter leads even though this owner may still hold.
  std::string raise(int id) {
    Caller& c = callers_[static_cast<std::size_t>(id)];
    Completer<DaemonRouteConnectionResult> pending = *c.pending;
    c.pending.reset();
    c.seen = Phase::done;
    expected_[static_cast<std::size_t>(id)].phase = Phase::done;
    planEnded(id, std::nullopt, std::nullopt);
    pending.completeError(std::make_exception_ptr(std::runtime_error("plan raised")));
    return "plan of " + std::to_string(id) + " raises";
  }

  std::string check() {
    for (int m = 0; m < 2; ++m) {
      int running = 0;
      for (const Caller& c : callers_) running += c.machine == m && c.seen == Phase::planning;
      if (running > 1) return std::to_string(running) + " plans run at once on machine " + std::to_string(m);
      const MachineModel& model = machines_[m];
      // The implementation's own view of the machine must agree with the model, besides what its
      // steps showed.
      if (turns_.planning(key(m)) != model.runner.has_value()) return "machine " + std::to_string(m) + " marked wrongly";
      if (turns_.waiting(key(m)) != static_cast<int>(model.queue.size())) {
        return "machine " + std::to_string(m) + " has " + std::to_string(turns_.waiting(key(m))) + " waiters, model " +
               std::to_string(model.queue.size());
      }
    }
    for (std::size_t i = 0; i < callers_.size(); ++i) {
      const Caller& c = callers_[i];
      const Expected& e = expected_[i];
      const std::string who = "caller " + std::to_string(i);
      // Finished callers are left out: a waiter that was answered with a shared failure never ran
      // a step, so its seen phase stays at waiting.
      if (e.phase != Phase::done && c.seen != e.phase) {
        return who + " is in phase " + std::to_string(int(c.seen)) + ", model " + std::to_string(int(e.phase));
      }
      if (e.phase == Phase::reusing) {
        // The plan for a waiter is cut down to the one attempt that won.
        if (!c.reusedPlan || c.reusedPlan->attempts.size() != 1 || c.reusedPlan->attempts[0].directUrl != e.winnerUrl) {
          return who + " connects over another plan than the winner";
        }
      }
      if (e.phase == Phase::done) {
        if (!c.outcome->has_value()) return who + " should have finished";
        // Both sides are optional, so this also catches a failure reported where the model has
        // none.
        if ((*c.outcome)->sharedFailure != e.sharedFailure) {
          return who + " got the failure \"" + (*c.outcome)->sharedFailure.value_or("-").toStdString() +
                 "\", the plan's was \"" + e.sharedFailure.value_or("-").toStdString() + "\"";
        }
      }
      // Planning ends a connection for good, and a second turn only follows a failed reuse, so no
      // caller plans more than once.
      if (c.plansRun > 1) return who + " planned twice";
    }
    return {};
  }

  std::mt19937 rng_;
  DaemonRoutePlanTurns turns_;
  // A deque, because appending leaves references to its elements valid. Suspended steps hold a
  // Caller& and the address of raised, which a growing vector would invalidate.
  std::deque<Caller> callers_;
  std::deque<Expected> expected_;
  MachineModel machines_[2];
};

TEST(DaemonRoutePlanTurnsModel, RandomConnectsFailuresAndStaleOwnersKeepOnePlanPerMachineAndAnswerEveryWaiter) {
  const int seeds = modelSetting("WENDRAKE_PLAN_TURNS_SEEDS", 150);
  const int first = modelSetting("WENDRAKE_PLAN_TURNS_FIRST_SEED", 1);
  for (int seed = first; seed < first + seeds; ++seed) {
    // Everything starts anew for each seed, so a failing one can be replayed alone with the
    // settings in the message.
    Schedule schedule(static_cast<unsigned>(seed));
    const std::string bad = schedule.run(60);
    ASSERT_TRUE(bad.empty()) << "seed " << seed << " " << bad << " (rerun with WENDRAKE_PLAN_TURNS_FIRST_SEED=" << seed
                             << " WENDRAKE_PLAN_TURNS_SEEDS=1)";
  }
}

}  // namespace
}  // namespace wendrake
