#pragma once
// One route plan per machine at a time. The first connection to a machine takes the
// lead: it plans, connects, and reports the winning attempt or the failure. A second
// connection that asks while the lead runs waits for that report instead of planning
// beside it (two plans at once supersede each other's direct probes and send the
// loser over relays and the hub proxy): it gets the winner to connect over, or the
// failure. A lead that goes without reporting (its owner went stale, it raised) hands
// the lead to the next waiter, so nobody waits on a plan that no longer runs.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "runtime/async/completer.h"

namespace wendrake {

class DaemonRoutePlanTurns {
  struct Machine;

 public:
  // Held by the connection that plans; reporting twice is ignored. Destroyed without
  // a report, it passes the lead on.
  class Lead {
   public:
    ~Lead();
    Lead(const Lead&) = delete;
    Lead& operator=(const Lead&) = delete;
    void won(const DaemonRouteAttempt& winner);
    void failed(const QString& why);

   private:
    friend class DaemonRoutePlanTurns;
    Lead(std::weak_ptr<DaemonRoutePlanTurns*> owner, QString key) : owner_(std::move(owner)), key_(std::move(key)) {}
    std::weak_ptr<DaemonRoutePlanTurns*> owner_;
    QString key_;
    bool reported_ = false;
  };

  // What a connection gets: exactly one of the three is set.
  struct Turn {
    std::shared_ptr<Lead> lead;
    std::optional<DaemonRouteAttempt> winner;
    std::optional<QString> failure;
  };

  DaemonRoutePlanTurns();
  ~DaemonRoutePlanTurns();
  DaemonRoutePlanTurns(const DaemonRoutePlanTurns&) = delete;
  DaemonRoutePlanTurns& operator=(const DaemonRoutePlanTurns&) = delete;

  // The lead at once when no plan runs for the key, else after the running one ends.
  QCoro::Task<Turn> take(QString key);

  bool planning(const QString& key) const { return machines_.contains(key); }
  int waiting(const QString& key) const;
  // Leads handed out so far: every one of them is a plan run.
  int leadsGiven() const { return leadsGiven_; }

  // The machine key: the daemon target under its hub, workspace and route policy.
  static QString keyFor(const QString& target, const std::optional<QString>& hubUrl,
                        const std::optional<QString>& workspaceId, const QString& policy);

 private:
  struct Machine {
    std::deque<Completer<Turn>> waiters;
  };
  void finish(const QString& key, const Turn& shared, bool passLead);

  std::map<QString, Machine> machines_;
  int leadsGiven_ = 0;
  std::shared_ptr<DaemonRoutePlanTurns*> self_;
};

// The two ways one connection reaches a machine under its turns.
struct PlanTurnSteps {
  // Plans and connects. Raising passes the lead on (and the error to the caller).
  std::function<QCoro::Task<DaemonRouteConnectionResult>()> planAndConnect;
  // Connects over a plan of one attempt: the winner of the plan that ran.
  std::function<QCoro::Task<DaemonRouteConnectionResult>(DaemonRoutePlan)> connectOver;
  // Whether the caller still owns the connect; a stale lead reports nothing.
  std::function<bool()> isCurrent;
};

struct PlanTurnResult {
  DaemonRouteConnectionResult result;
  // Connected over the winner of another connection's plan.
  bool reused = false;
  // The failure of the plan that ran while this one waited.
  std::optional<QString> sharedFailure;
  bool connected() const { return result.connected(); }
};

// Takes the machine's turn: leads (plans, connects, reports) or reuses the running
// plan's winner. When the winner does not connect for this caller, it takes one more
// turn of its own, so a waiter never ends on another's stale socket alone.
QCoro::Task<PlanTurnResult> connectInPlanTurn(DaemonRoutePlanTurns& turns, QString key, PlanTurnSteps steps);

}  // namespace wendrake
