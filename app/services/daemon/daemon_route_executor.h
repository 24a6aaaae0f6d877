#pragma once
// Runs the attempts of a route plan one after another (`run`) or raced with a 250 ms
// stagger, a failure starting the next at once (`runRace`). Neither raises because of
// an attempt: an attempt that raises is a failed outcome carrying the error's text.
// Attempts still running when a race is won are neither awaited nor cancelled; the
// attempt function releases whatever they opened.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_route_plan.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

namespace wendrake {

// The attempt's own result value is not kept, so the records need no result type.
struct DaemonRouteAttemptOutcome {
  DaemonRouteAttempt attempt;
  bool succeeded = false;
  Millis elapsed{0};
  std::optional<QString> error;
};

struct DaemonRouteExecutionResult {
  std::vector<DaemonRouteAttemptOutcome> attempts;        // in the order obtained
  std::vector<DaemonRouteAttempt> launchedAttempts;       // race only, in start order

  const DaemonRouteAttemptOutcome* successfulOutcome() const;
  std::optional<DaemonRouteAttempt> successfulAttempt() const;
  bool succeeded() const { return successfulOutcome() != nullptr; }
  // Launched attempts without an outcome, matched by attempt identity.
  std::vector<DaemonRouteAttempt> unresolvedAttempts() const;
};

QString daemonRouteErrorText(std::exception_ptr error);

template <class T>
class DaemonRouteExecutor {
 public:
  using AttemptFn = std::function<QCoro::Task<T>(DaemonRouteAttempt)>;
  static constexpr Millis kRaceStagger{250};

  explicit DaemonRouteExecutor(std::function<bool(const T&)> isSuccess) : isSuccess_(std::move(isSuccess)) {}

  QCoro::Task<DaemonRouteExecutionResult> run(DaemonRoutePlan plan, AttemptFn attemptFn) const {
    DaemonRouteExecutionResult result;
    const auto isSuccess = isSuccess_;
    for (const DaemonRouteAttempt& attempt : plan.attempts) {
      DaemonRouteAttemptOutcome outcome = co_await timed(attempt, attemptFn, isSuccess);
      const bool won = outcome.succeeded;
      result.attempts.push_back(std::move(outcome));
      if (won) break;
    }
    co_return result;
  }

  QCoro::Task<DaemonRouteExecutionResult> runRace(std::vector<DaemonRouteAttempt> attempts,
                                                  AttemptFn attemptFn) const {
    DaemonRouteExecutionResult result;
    if (attempts.size() < 2) co_return result;
    auto race = std::make_shared<Race>();
    race->attempts = std::move(attempts);
    race->fn = std::move(attemptFn);
    race->isSuccess = isSuccess_;
    launchNext(race);
    while (true) {
      if (race->queue.empty()) {
        if (race->closed) break;
        race->wake = Completer<void>();
        co_await race->wake->future();
        continue;
      }
      DaemonRouteAttemptOutcome outcome = std::move(race->queue.front());
      race->queue.pop_front();
      const bool won = outcome.succeeded;
      result.attempts.push_back(std::move(outcome));
      if (won) {
        race->done = true;
        race->timer.stop();
        close(*race);
        break;
      }
      launchNext(race);
      closeIfDone(*race);
    }
    race->timer.stop();
    result.launchedAttempts = race->launched;
    co_return result;
  }

 private:
  struct Race {
    std::vector<DaemonRouteAttempt> attempts;
    AttemptFn fn;
    std::function<bool(const T&)> isSuccess;
    std::size_t next = 0;
    std::size_t finished = 0;
    bool done = false;
    bool closed = false;
    Timer timer;
    std::deque<DaemonRouteAttemptOutcome> queue;
    std::optional<Completer<void>> wake;
    std::vector<DaemonRouteAttempt> launched;
  };

  static QCoro::Task<DaemonRouteAttemptOutcome> timed(DaemonRouteAttempt attempt, AttemptFn fn,
                                                      std::function<bool(const T&)> isSuccess) {
    const Millis start = Clock::current().monotonic();
    std::optional<QString> error;
    bool succeeded = false;
    try {
      T value = co_await fn(attempt);
      succeeded = isSuccess(value);
    } catch (...) {
      error = daemonRouteErrorText(std::current_exception());
    }
    co_return DaemonRouteAttemptOutcome{std::move(attempt), succeeded, Clock::current().monotonic() - start,
                                        std::move(error)};
  }

  static void close(Race& race) {
    if (race.closed) return;
    race.closed = true;
    if (race.wake) race.wake->complete();
  }

  static void closeIfDone(Race& race) {
    if (race.done || race.next < race.attempts.size() || race.finished < race.launched.size()) return;
    race.done = true;
    close(race);
  }

  static QCoro::Task<void> runOne(std::shared_ptr<Race> race, DaemonRouteAttempt attempt) {
    DaemonRouteAttemptOutcome outcome = co_await timed(std::move(attempt), race->fn, race->isSuccess);
    race->finished += 1;
    if (!race->closed) {
      race->queue.push_back(std::move(outcome));
      if (race->wake) race->wake->complete();
    }
    closeIfDone(*race);
  }

  static void launchNext(const std::shared_ptr<Race>& race) {
    if (race->done || race->next >= race->attempts.size()) return;
    DaemonRouteAttempt attempt = race->attempts[race->next++];
    race->launched.push_back(attempt);
    spawn(runOne(race, std::move(attempt)), "DaemonRouteExecutor.runRace");
    race->timer.stop();
    if (!race->done && race->next < race->attempts.size()) {
      std::weak_ptr<Race> weak = race;
      race->timer.start(kRaceStagger, [weak] {
        if (auto r = weak.lock()) launchNext(r);
      });
    }
  }

  std::function<bool(const T&)> isSuccess_;
};

// The one executor over truth values that the connection manager and the session race share.
const DaemonRouteExecutor<bool>& daemonBoolRouteExecutor();

}  // namespace wendrake
