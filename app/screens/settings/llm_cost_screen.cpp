#include "app/screens/settings/llm_cost_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/segmented_control.h"
#include "app/components/themed_text.h"
#include "app/providers/account_info_provider.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/llm_cost_views.h"
#include "app/screens/settings/settings_category_screen.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"

namespace wendrake {
namespace {

constexpr int kCostPagePadding = 16;
constexpr int kCostEmptyTop = 120;

const struct {
  const char* key;
  const char* fallback;
  LlmCostPeriod value;
} kCostPeriods[] = {
    {"llmCostToday", "Today", LlmCostPeriod::today},
    {"llmCostWeek", "Week", LlmCostPeriod::week},
    {"llmCostMonth", "Month", LlmCostPeriod::month},
    {"llmCostTotal", "All time", LlmCostPeriod::total},
};

template <class T>
bool costUnauthorized(const LlmCostRequestState<T>& s) {
  return s.outcome && !*s.outcome && s.outcome->error().isUnauthorized();
}

}  // namespace

LlmCostScreen::LlmCostScreen(QWidget* parent) : LlmCostPage(parent) {
  setObjectName(QStringLiteral("llmCostScreen"));
  setAutoFillBackground(true);
  outer_ = addSettingsPageColumn(this);
  std::vector<Segment> segments;
  for (const auto& p : kCostPeriods) {
    segments.push_back({QString::fromUtf8(p.fallback), Glyph::none, QStringLiteral("llmCostPeriod-") + QString::fromLatin1(p.key)});
  }
  selector_ = new SegmentedControl(std::move(segments), 1, this);
  selector_->setObjectName(QStringLiteral("llmCostPeriodSelector"));
  selector_->onSelected = [this](int i) { selectPeriod(kCostPeriods[i].value); };
  auto* selectorRow = new QHBoxLayout;
  selectorRow->setContentsMargins(kCostPagePadding, 4, kCostPagePadding, 8);
  selectorRow->addWidget(selector_);
  outer_->addLayout(selectorRow);
  bindScope();
}

LlmCostScreen::~LlmCostScreen() = default;

void LlmCostScreen::selectPeriod(LlmCostPeriod period) {
  if (period == period_) return;
  period_ = period;
  selector_->setSelected(static_cast<int>(period));
  reload();
}

void LlmCostScreen::startRequest() {
  beginRequest([period = period_](const LlmCostService& service) { return service.overview(period); }, "llm cost overview");
}

void LlmCostScreen::openAccount(const LlmCostAccount& account) {
  if (Navigator* nav = Navigator::of(this)) {
    (void)nav->push(new LlmCostDetailScreen(account.accountId, account.username, period_), QStringLiteral("llm-cost-detail"));
  }
}

void LlmCostScreen::render(Consumer& c) {
  if (QWidget* bar = makeSettingsTitleBarOnce(outer_, llmCostText(c, "llmCostTitle", "LLM cost"), this)) {
    auto* refresh = llmCostRefreshButton(bar);
    refresh->setObjectName(QString::fromLatin1(kLlmCostRefreshName));
    refresh->setToolTip(llmCostText(c, "llmCostRefresh", "Refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { reload(); });
    static_cast<QHBoxLayout*>(bar->layout())->addWidget(refresh);
    std::vector<QString> labels;
    for (const auto& p : kCostPeriods) labels.push_back(llmCostText(c, p.key, p.fallback));
    selector_->setLabels(labels);
  }
  const auto failure = [this, &c] {
    return costUnauthorized(request()) ? llmCostText(c, "llmCostForbidden", "Admin access required.")
                                       : llmCostText(c, "llmCostLoadFailed", "Could not load cost data.");
  };
  renderRequest(c, failure, QStringLiteral("llmCostScroll"), [this, &c](const LlmCostOverview& overview, QVBoxLayout* column, QWidget* body) {
    if (overview.accounts.empty()) {
      auto* empty = elidedUsageLabel(llmCostText(c, "llmCostEmpty", "No metered LLM cost for this period."), kBodyTextSize, ColorRole::muted, body);
      empty->setObjectName(QString::fromLatin1(kLlmCostEmptyName));
      empty->setAlignment(Qt::AlignCenter);
      column->addSpacing(kCostEmptyTop);
      column->addWidget(empty);
      return;
    }
    column->addWidget(llmCostTotalsCard(c, overview.totals, body));
    column->addSpacing(6);
    for (const LlmCostAccount& account : overview.accounts) {
      auto* tile = llmCostAccountTile(account, overview.totals.costCny, body);
      connect(tile, &QAbstractButton::clicked, this, [this, account] { openAccount(account); });
      column->addWidget(tile);
    }
  });
}

}  // namespace wendrake
