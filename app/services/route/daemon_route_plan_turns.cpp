/*
 * Hands one connection at a time the right to plan for a key, parks the others as completers, and
 * wakes them with the outcome. An entry in machines_ means a lead is out for that key; take()
 * creates or joins it, and finish() either passes the lead to the oldest waiter or erases the
 * entry and tells all waiters. connectInPlanTurn() drives the cycle for a caller, at most two
 * rounds.
 */
#include "app/services/route/daemon_route_plan_turns.h"

#include <QStringList>

namespace wendrake {

// Leads hold only a weak pointer to this cell, so a lead that outlives the planner finds nothing
// to lock and its report is dropped.
DaemonRoutePlanTurns::DaemonRoutePlanTurns() : self_(std::make_shared<DaemonRoutePlanTurns*>(this)) {}

DaemonRoutePlanTurns::~DaemonRoutePlanTurns() {
  // Must come before the waiters are completed: a lead released from here on can no longer call
  // finish() on the map being walked.
  self_.reset();
  // Waiters of a planner that goes get a failure rather than a broken promise.
  for (auto& [key, machine] : machines_) {
    for (Completer<Turn>& waiter : machine.waiters) {
      waiter.complete(Turn{.failure = QStringLiteral("route planner closed")});
    }
  }
}

DaemonRoutePlanTurns::Lead::~Lead() {
  if (reported_) return;
  if (const auto owner = owner_.lock()) (*owner)->finish(key_, Turn{}, true);
}

void DaemonRoutePlanTurns::Lead::won(const DaemonRouteAttempt& winner) {
  if (reported_) return;
  // Set before finish(), so the destructor stays silent and the lead is not also passed on.
  reported_ = true;
  if (const auto owner = owner_.lock()) (*owner)->finish(key_, Turn{.winner = winner}, false);
}

void DaemonRoutePlanTurns::Lead::failed(const QString& why) {
  if (reported_) return;
  reported_ = true;
  if (const auto owner = owner_.lock()) (*owner)->finish(key_, Turn{.failure = why}, false);
}

QCoro::Task<DaemonRoutePlanTurns::Turn> DaemonRoutePlanTurns::take(QString key) {
  const auto it = machines_.find(key);
  if (it == machines_.end()) {
    machines_.emplace(key, Machine{});
    ++leadsGiven_;
    co_return Turn{.lead = std::shared_ptr<Lead>(new Lead(self_, key))};
  }
  Completer<Turn> waiter;
  it->second.waiters.push_back(waiter);
  Future<Turn> future = waiter.future();
  co_return co_await future;
}

int DaemonRoutePlanTurns::waiting(const QString& key) const {
  const auto it = machines_.find(key);
  return it == machines_.end() ? 0 : static_cast<int>(it->second.waiters.size());
}

void DaemonRoutePlanTurns::finish(const QString& key, const Turn& shared, bool passLead) {
  const auto it = machines_.find(key);
  if (it == machines_.end()) return;
  std::deque<Completer<Turn>>& waiters = it->second.waiters;
  // With no waiter left, a lead that ends unreported falls through: the entry is erased and the
  // empty Turn reaches nobody.
  if (passLead && !waiters.empty()) {
    Completer<Turn> next = waiters.front();
    // The entry itself stays in machines_, so callers arriving now still queue behind the new
    // lead.
    waiters.pop_front();
    ++leadsGiven_;
    next.complete(Turn{.lead = std::shared_ptr<Lead>(new Lead(self_, key))});
    return;
  }
  // Moved out and erased first, so a woken waiter that calls take() for the same key starts a new
  // entry instead of changing the queue being walked.
  std::deque<Completer<Turn>> done = std::move(waiters);
  machines_.erase(it);
  for (Completer<Turn>& waiter : done) waiter.complete(shared);
}

namespace {

QString planFailureText(const DaemonRouteConnectionResult& result) {
  QStringList tried;
  for (const DaemonRouteAttemptOutcome& outcome : result.execution.attempts) {
    QString line = outcome.attempt.routeName();
    if (outcome.error) line += QStringLiteral(": ") + *outcome.error;
    tried << line;
  }
  if (tried.isEmpty()) return QStringLiteral("no route");
  return QStringLiteral("no route connected (") + tried.join(QStringLiteral("; ")) + u')';
}

}  // namespace

QCoro::Task<PlanTurnResult> connectInPlanTurn(DaemonRoutePlanTurns& turns, QString key, PlanTurnSteps steps) {
  constexpr int kTurns = 2;
  PlanTurnResult last;
  for (int round = 0; round < kTurns; ++round) {
    QCoro::Task<DaemonRoutePlanTurns::Turn> taking = turns.take(key);
    DaemonRoutePlanTurns::Turn turn = co_await std::move(taking);
    if (turn.lead) {
      QCoro::Task<DaemonRouteConnectionResult> running = steps.planAndConnect();
      DaemonRouteConnectionResult result = co_await std::move(running);
      if (const std::optional<DaemonRouteAttempt> winner = result.successfulAttempt()) {
        turn.lead->won(*winner);
      } else if (!steps.isCurrent || steps.isCurrent()) {
        turn.lead->failed(planFailureText(result));
      }
      co_return PlanTurnResult{.result = std::move(result)};
    }
    if (turn.failure) co_return PlanTurnResult{.sharedFailure = turn.failure};
    if (steps.isCurrent && !steps.isCurrent()) co_return last;
    DaemonRoutePlan plan;
    plan.target = turn.winner->daemonTarget;
    plan.attempts.push_back(turn.winner->fresh());
    QCoro::Task<DaemonRouteConnectionResult> reusing = steps.connectOver(std::move(plan));
    // A named result: GCC 12 destroys co_await temporaries twice.
    DaemonRouteConnectionResult reused = co_await std::move(reusing);
    last = PlanTurnResult{.result = std::move(reused), .reused = true};
    if (last.connected()) co_return last;
    // A second round is only for a caller that still wants the connection; otherwise the failed
    // reuse is the answer.
    if (steps.isCurrent && !steps.isCurrent()) co_return last;
  }
  co_return last;
}

QString DaemonRoutePlanTurns::keyFor(const QString& target, const std::optional<QString>& hubUrl,
                                     const std::optional<QString>& workspaceId, const QString& policy) {
  // The unit separator cannot occur in any of the parts.
  const QChar sep(0x1f);
  // An absent hub or workspace gives the same key as an empty one.
  return target + sep + hubUrl.value_or(QString()) + sep + workspaceId.value_or(QString()) + sep + policy;
}

}  // namespace wendrake
