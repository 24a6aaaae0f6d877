#pragma once
// The administrator's language-model cost pages: LlmCostScreen with a period
// selector, the period's totals and one row per account; LlmCostDetailScreen with
// one account's totals by task and by model for the period it was opened with.
// Both ask the hub through the cost service at every request and cache nothing.

#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/services/admin/llm_cost_service.h"
#include "runtime/async/alive.h"

class QVBoxLayout;

namespace wendrake {

// Tokens: "999", "12.3k", "1000.0k" (999,950), "2.5M".
QString _formatTokens(qint64 tokens);
// "¥" with two decimals below 100, none from 100 on: "¥0.00", "¥100.00" (99.999), "¥100".
QString _formatCny(double amount);
// calls + " calls · " + tokens in + " in · " + tokens out + " out".
QString llmCostUsageLine(qint64 calls, qint64 inputTokens, qint64 outputTokens);

// What a page shows of its latest request.
template <class T>
struct LlmCostRequestState {
  bool waiting = true;
  std::optional<LlmCostResult<T>> outcome;
};

// One page's latest request: a newer one makes an older answer stale, and the page
// rebuilds its body only when what the body shows has changed.
template <class T>
class LlmCostRequest {
 public:
  const LlmCostRequestState<T>& state() const { return state_; }
  // A new request from now on; its generation.
  int begin() {
    state_ = {};
    return ++generation_;
  }
  // False for the answer of a request that a newer one overtook.
  bool finish(int generation, LlmCostResult<T> result) {
    if (generation != generation_) return false;
    state_ = {false, std::move(result)};
    return true;
  }
  // True when the body has something new to show; it then counts as shown.
  bool takeChange() {
    const std::pair<int, bool> now{generation_, state_.waiting};
    const bool changed = now != shown_;
    shown_ = now;
    return changed;
  }

 private:
  LlmCostRequestState<T> state_;
  int generation_ = 0;
  std::pair<int, bool> shown_{-1, false};
};

// What both cost pages do with their request: it starts at the first render, each
// answer is shown unless a newer request overtook it, and the body under the page's
// top is made again only when what it shows has changed.
template <class T>
class LlmCostPage : public ScopedView<> {
 public:
  explicit LlmCostPage(QWidget* parent) : ScopedView(parent) {}
  // Asks the hub again (retry, refresh).
  void reload();
  const LlmCostRequestState<T>& request() const { return request_.state(); }

 protected:
  using Ask = std::function<QCoro::Task<LlmCostResult<T>>(const LlmCostService&)>;
  virtual void startRequest() = 0;
  // Begins a request that `ask` makes of the service of the moment.
  void beginRequest(Ask ask, const char* what);
  // The spinner while the request waits, the error (`failure`) with a retry after it
  // failed, else a scrolling column named `scrollName` that `fill` fills from the answer.
  void renderRequest(Consumer& c, const std::function<QString()>& failure, const QString& scrollName,
                     const std::function<void(const T&, QVBoxLayout*, QWidget*)>& fill);

  QVBoxLayout* outer_ = nullptr;

 private:
  QCoro::Task<void> _load(Ask ask, int generation);

  LlmCostRequest<T> request_;
  bool started_ = false;
  QPointer<QWidget> body_;
  AliveFlag alive_;
};

class LlmCostScreen : public LlmCostPage<LlmCostOverview> {
 public:
  explicit LlmCostScreen(QWidget* parent = nullptr);
  ~LlmCostScreen() override;

  LlmCostPeriod period() const { return period_; }
  // Choosing the selected period does nothing.
  void selectPeriod(LlmCostPeriod period);

 protected:
  void render(Consumer& c) override;
  void startRequest() override;

 private:
  void openAccount(const LlmCostAccount& account);

  LlmCostPeriod period_ = LlmCostPeriod::week;
  class SegmentedControl* selector_ = nullptr;
};

class LlmCostDetailScreen : public LlmCostPage<LlmCostAccountDetail> {
 public:
  LlmCostDetailScreen(QString accountId, QString username, LlmCostPeriod period, QWidget* parent = nullptr);
  ~LlmCostDetailScreen() override;

  const QString& accountId() const { return accountId_; }
  LlmCostPeriod period() const { return period_; }

 protected:
  void render(Consumer& c) override;
  void startRequest() override;

 private:
  QString accountId_;
  QString username_;
  LlmCostPeriod period_;
};

// Object names, for tests.
inline constexpr const char* kLlmCostSpinnerName = "llmCostSpinner";
inline constexpr const char* kLlmCostErrorName = "llmCostError";
inline constexpr const char* kLlmCostRetryName = "llmCostRetry";
inline constexpr const char* kLlmCostEmptyName = "llmCostEmpty";
inline constexpr const char* kLlmCostTotalsName = "llmCostTotals";
inline constexpr const char* kLlmCostAccountName = "llmCostAccount";
inline constexpr const char* kLlmCostSectionName = "llmCostSection";
inline constexpr const char* kLlmCostRefreshName = "llmCostRefresh";

}  // namespace wendrake
