#include "app/screens/settings/llm_cost_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/segmented_control.h"
#include "app/components/themed_text.h"
#include "app/providers/account_info_provider.h"
#include "app/screens/settings/llm_cost_views.h"
#include "app/screens/settings/settings_category_screen.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

LlmCostDetailScreen::LlmCostDetailScreen(QString accountId, QString username, LlmCostPeriod period, QWidget* parent)
    : ScopedView(parent), accountId_(std::move(accountId)), username_(std::move(username)), period_(period) {
  setObjectName(QStringLiteral("llmCostDetailScreen"));
  setAutoFillBackground(true);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  outer_->addWidget(makeSettingsTitleBar(username_, true, this));
  bindScope();
}

LlmCostDetailScreen::~LlmCostDetailScreen() = default;

void LlmCostDetailScreen::startRequest() {
  const int generation = request_.begin();
  spawn(_load(generation), "llm cost account");
}

void LlmCostDetailScreen::reload() {
  startRequest();
  rerender();
}

QCoro::Task<void> LlmCostDetailScreen::_load(int generation) {
  Consumer* c = consumer();
  if (!c) co_return;
  const LlmCostService service = c->read(llmCostServiceProvider);
  const AliveToken alive = alive_.token();
  auto result = co_await service.account(accountId_, period_);
  if (!alive || !request_.finish(generation, std::move(result))) co_return;
  // Queued: a request that fails before it waits must not render inside a render.
  QMetaObject::invokeMethod(this, [this] { rerender(); }, Qt::QueuedConnection);
}

void LlmCostDetailScreen::render(Consumer& c) {
  if (!started_) {
    started_ = true;
    startRequest();
  }
  if (!request_.takeChange() && body_) return;
  delete body_;
  const auto& state = request_.state();
  QWidget* body = nullptr;
  if (state.waiting || !state.outcome) {
    body = llmCostSpinnerView(this);
    body->setObjectName(QStringLiteral("llmCostWaiting"));
  } else if (!*state.outcome) {
    // Refusals included: the detail has one text for every failure.
    body = llmCostErrorView(llmCostText(c, "llmCostLoadFailed", "Could not load cost data."), llmCostText(c, "uploadRetry", "Retry"),
                     [this] { reload(); }, this);
  } else {
    const LlmCostAccountDetail& detail = state.outcome->value();
    body = new QWidget(this);
    QVBoxLayout* column = llmCostScrollingColumn(body, QStringLiteral("llmCostDetailScroll"));
    column->addWidget(llmCostTotalsCard(c, detail.totals, body));
    if (QWidget* s = llmCostBreakdownSection(c, "llmCostByTask", "By task", detail.byTask, body)) column->addWidget(s);
    if (QWidget* s = llmCostBreakdownSection(c, "llmCostByModel", "By model", detail.byModel, body)) column->addWidget(s);
    column->addStretch(1);
  }
  body_ = body;
  outer_->addWidget(body, 1);
}

}  // namespace wendrake
