#pragma once
// The test hub's language-model cost report, "GET /v1/admin/llm-costs": for an
// administrator ("admin" or "owner") the totals and accounts of a "period", or with
// "account_id" one account's totals "byTask" and "byModel". The figures are summed
// from metered calls held in memory, or scripted per period and account; a member
// gets 403, a request without a valid bearer 401. Every request is recorded with its
// query and bearer.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/clock/clock.h"
#include "tests/peers/test_hub.h"

namespace wendrake::peers {

struct LlmCostCall {
  qint64 atMs = 0;
  QString accountId;
  QString username;
  QString task;
  QString model;
  qint64 calls = 1;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
  double costCny = 0;
};

class HubLlmCosts {
 public:
  // The caller's role from its request; none when it carries no valid session.
  using RoleOf = std::function<std::optional<QString>(const HubRequest&)>;

  // Installs its route on `hub`, which must outlive it.
  HubLlmCosts(TestHub& hub, RoleOf roleOf);

  void addCall(LlmCostCall call) { calls_.push_back(std::move(call)); }
  // Replaces the summed reply of a period's overview, or of one account's detail.
  void setOverview(const QString& period, Json body) { overviews_[period] = std::move(body); }
  void setDetail(const QString& period, const QString& accountId, Json body) { details_[{period, accountId}] = std::move(body); }
  // The next request gets `response` instead, whoever asks; several queue.
  void scriptNext(HubResponse response) { scripted_.push_back(std::move(response)); }

  struct Seen {
    QString period;
    std::optional<QString> accountId;  // decoded
    QByteArray target;                 // as sent
    QByteArray authorization;
    int status = 0;
  };
  const std::vector<Seen>& requests() const { return seen_; }

  // Sums of the calls of the period ending at `nowMs` (the runtime clock's wall time when asked): "today" since local midnight,
  // "week" 7 days, "month" 30 days, "total" all.
  Json overviewFor(const QString& period, qint64 nowMs) const;
  Json detailFor(const QString& period, const QString& accountId, qint64 nowMs) const;

 private:
  HubResponse answer(const HubRequest& request);
  bool inPeriod(const LlmCostCall& call, const QString& period, qint64 nowMs) const;

  RoleOf roleOf_;
  std::vector<LlmCostCall> calls_;
  std::map<QString, Json> overviews_;
  std::map<std::pair<QString, QString>, Json> details_;
  std::deque<HubResponse> scripted_;
  std::vector<Seen> seen_;
};

// A few days of metered calls of the accounts given (id and user name), ending at `nowMs`.
void seedDemoLlmCosts(HubLlmCosts& costs, const std::vector<std::pair<QString, QString>>& accounts, qint64 nowMs);

}  // namespace wendrake::peers
