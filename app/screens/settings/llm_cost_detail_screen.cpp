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
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

LlmCostDetailScreen::LlmCostDetailScreen(QString accountId, QString username, LlmCostPeriod period, QWidget* parent)
    : LlmCostPage(parent), accountId_(std::move(accountId)), username_(std::move(username)), period_(period) {
  setObjectName(QStringLiteral("llmCostDetailScreen"));
  setAutoFillBackground(true);
  outer_ = edgeColumn(this, 0);
  outer_->addWidget(makeSettingsTitleBar(username_, true, this));
  bindScope();
}

LlmCostDetailScreen::~LlmCostDetailScreen() = default;

void LlmCostDetailScreen::startRequest() {
  beginRequest([id = accountId_, period = period_](const LlmCostService& service) { return service.account(id, period); },
               "llm cost account");
}

void LlmCostDetailScreen::render(Consumer& c) {
  // Refusals included: the detail has one text for every failure.
  renderRequest(
      c, [&c] { return llmCostText(c, "llmCostLoadFailed", "Could not load cost data."); },
      QStringLiteral("llmCostDetailScroll"), [&c](const LlmCostAccountDetail& detail, QVBoxLayout* column, QWidget* body) {
        column->addWidget(llmCostTotalsCard(c, detail.totals, body));
        if (QWidget* s = llmCostBreakdownSection(c, "llmCostByTask", "By task", detail.byTask, body)) column->addWidget(s);
        if (QWidget* s = llmCostBreakdownSection(c, "llmCostByModel", "By model", detail.byModel, body)) column->addWidget(s);
      });
}

}  // namespace wendrake
