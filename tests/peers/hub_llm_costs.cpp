/*
 * Serves the cost report by summing the metered calls in `calls_` anew for each request, so a call
 * added later shows up in the next reply. `answer` takes a scripted response if one is queued,
 * otherwise checks the caller's role and lets `overviewFor` or `detailFor` build the body. Both
 * return a body set for that period in place of the sums, and both filter calls through
 * `inPeriod`. Whatever the outcome, the request is recorded with the status it got.
 */
#include "tests/peers/hub_llm_costs.h"

#include <algorithm>

#include <QDateTime>
#include <QUrlQuery>

namespace wendrake::peers {
namespace {

constexpr qint64 kDayMs = 86'400'000;

struct Sum {
  qint64 calls = 0;
  qint64 input = 0;
  qint64 output = 0;
  double cost = 0;
  void add(const LlmCostCall& c) {
    calls += c.calls;
    input += c.inputTokens;
    output += c.outputTokens;
    cost += c.costCny;
  }
  Json json() const { return Json{{"calls", calls}, {"input_tokens", input}, {"output_tokens", output}, {"cost_cny", cost}}; }
};

}  // namespace

HubLlmCosts::HubLlmCosts(TestHub& hub, RoleOf roleOf) : roleOf_(std::move(roleOf)) {
  hub.route("GET", QStringLiteral("/v1/admin/llm-costs"), [this](const HubRequest& request) { return answer(request); });
}

// Calls later than `nowMs` never count. The rolling periods leave out their lower bound: a call
// exactly 7 days old is outside "week", one a millisecond younger is inside. "today" includes
// local midnight itself. Any other period name accepts every past call, which is how "total"
// works.
bool HubLlmCosts::inPeriod(const LlmCostCall& call, const QString& period, qint64 nowMs) const {
  if (call.atMs > nowMs) return false;
  if (period == QLatin1String("today")) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    return call.atMs >= QDateTime(now.date(), QTime(0, 0)).toMSecsSinceEpoch();
  }
  if (period == QLatin1String("week")) return call.atMs > nowMs - 7 * kDayMs;
  if (period == QLatin1String("month")) return call.atMs > nowMs - 30 * kDayMs;
  return true;
}

Json HubLlmCosts::overviewFor(const QString& period, qint64 nowMs) const {
  if (auto it = overviews_.find(period); it != overviews_.end()) return it->second;
  Sum totals;
  std::vector<std::pair<QString, std::pair<QString, Sum>>> accounts;  // in first-met order
  for (const LlmCostCall& c : calls_) {
    if (!inPeriod(c, period, nowMs)) continue;
    totals.add(c);
    auto it = std::find_if(accounts.begin(), accounts.end(), [&c](const auto& a) { return a.first == c.accountId; });
    if (it == accounts.end()) {
      // The row keeps the user name of the account's first call in the period, whereas `detailFor`
      // ends up with that of the last.
      accounts.emplace_back(c.accountId, std::make_pair(c.username, Sum{}));
      it = std::prev(accounts.end());
    }
    it->second.second.add(c);
  }
  // Highest cost first; a stable sort leaves accounts of equal cost in first-met order, so the
  // reply is repeatable.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const auto& a, const auto& b) { return a.second.second.cost > b.second.second.cost; });
  Json list = Json::array();
  for (const auto& [id, named] : accounts) {
    Json row = Json{{"account_id", id.toStdString()}, {"username", named.first.toStdString()}};
    const Json sums = named.second.json();
    // Lays the sums flat beside the id and name, under the same keys as in "totals".
    for (auto it = sums.begin(); it != sums.end(); ++it) row[it.key()] = it.value();
    list.push_back(std::move(row));
  }
  return Json{{"period", period.toStdString()}, {"totals", totals.json()}, {"accounts", std::move(list)}};
}

Json HubLlmCosts::detailFor(const QString& period, const QString& accountId, qint64 nowMs) const {
  // An account without calls in the period is no error: it gets zero totals, an empty user name
  // and empty maps.
  if (auto it = details_.find({period, accountId}); it != details_.end()) return it->second;
  Sum totals;
  std::map<QString, Sum> byTask;
  std::map<QString, Sum> byModel;
  QString username;
  for (const LlmCostCall& c : calls_) {
    if (c.accountId != accountId || !inPeriod(c, period, nowMs)) continue;
    username = c.username;
    totals.add(c);
    byTask[c.task].add(c);
    byModel[c.model].add(c);
  }
  Json tasks = Json::object();
  for (const auto& [k, s] : byTask) tasks[k.toStdString()] = s.json();
  Json models = Json::object();
  for (const auto& [k, s] : byModel) models[k.toStdString()] = s.json();
  return Json{{"username", username.toStdString()}, {"totals", totals.json()}, {"byTask", std::move(tasks)},
              {"byModel", std::move(models)}};
}

HubResponse HubLlmCosts::answer(const HubRequest& request) {
  Seen seen{request.queryItem(QStringLiteral("period")), std::nullopt, request.target, request.header("Authorization"), 0};
  // Tells an absent "account_id" from an empty one: "account_id=" asks for the detail of the
  // account with the empty id, no item at all asks for the overview.
  if (QUrlQuery(request.query).hasQueryItem(QStringLiteral("account_id"))) seen.accountId = request.queryItem(QStringLiteral("account_id"));
  HubResponse response;
  // Comes before the role check, so a scripted response goes out whatever the bearer. Without a
  // script, an empty `roleOf_` counts as no session and gives 401.
  if (!scripted_.empty()) {
    response = std::move(scripted_.front());
    scripted_.pop_front();
  } else if (const std::optional<QString> role = roleOf_ ? roleOf_(request) : std::nullopt; !role) {
    response = HubResponse::error(401, QStringLiteral("unauthorized"));
  } else if (*role != QLatin1String("admin") && *role != QLatin1String("owner")) {
    response = HubResponse::error(403, QStringLiteral("forbidden"), QStringLiteral("admin required"));
  } else {
    static const QStringList kPeriods = {"today", "week", "month", "total"};
    // An unknown or missing period is served as "week", while the record keeps the text as it was
    // sent.
    const QString period = kPeriods.contains(seen.period) ? seen.period : QStringLiteral("week");
    const qint64 now = Clock::current().wallMillis();
    response = HubResponse::json(seen.accountId ? detailFor(period, *seen.accountId, now) : overviewFor(period, now));
  }
  seen.status = response.status;
  seen_.push_back(std::move(seen));
  return response;
}

// The same arguments give the same calls, since the values are derived from counters and not from
// chance. `n` runs on across days and accounts, so the mix of tasks and models does not restart
// with each account.
void seedDemoLlmCosts(HubLlmCosts& costs, const std::vector<std::pair<QString, QString>>& accounts, qint64 nowMs) {
  static const char* const kTasks[] = {"assistant_turn", "narration", "work_recap", "pane_summary", "handoff_brief"};
  static const char* const kModels[] = {"qwen-max", "deepseek-chat", "glm-4-flash"};
  static const double kPricePerKTokens[] = {0.024, 0.008, 0.0006};
  constexpr qint64 kHourMs = 3'600'000;
  int n = 0;
  for (std::size_t a = 0; a < accounts.size(); ++a) {
    // The first account works most; the others less and less.
    const int perDay = static_cast<int>(18 / (a + 1));
    // Integer division gives the accounts 18, 9, 6, 4, ... calls a day; from the nineteenth on it
    // gives none.
    for (int day = 0; day < 5; ++day) {
      for (int i = 0; i < perDay; ++i, ++n) {
        const int model = (n * 7 + day) % 3;
        LlmCostCall call;
        // Steps back half an hour per call and starts over after ten: day 1 with i = 3 lies 25.5
        // hours and one minute before `nowMs`. The extra minute keeps even the newest call in the
        // past.
        call.atMs = nowMs - day * 24 * kHourMs - (i % 10) * kHourMs / 2 - 60'000;
        call.accountId = accounts[a].first;
        call.username = accounts[a].second;
        call.task = QString::fromLatin1(kTasks[(n * 3 + a) % 5]);
        call.model = QString::fromLatin1(kModels[model]);
        call.calls = 1 + n % 4;
        call.inputTokens = 1'200 + (n * 977) % 9'000;
        call.outputTokens = 300 + (n * 331) % 2'400;
        // `model` indexes the names and the prices alike, so the two arrays must keep the same
        // order. For n = 0 it is 1,200 + 300 tokens at 0.024 per thousand, one call: 0.036.
        call.costCny = (call.inputTokens + call.outputTokens) / 1000.0 * kPricePerKTokens[model] * call.calls;
        costs.addCall(std::move(call));
      }
    }
  }
}

}  // namespace wendrake::peers
