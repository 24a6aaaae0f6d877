#pragma once
// The views of the language-model cost pages: the totals card, an account row with
// its share of the period's cost, a breakdown section (nothing without rows), the
// waiting, error and empty bodies, and the title bar's refresh button.

#include <functional>
#include <vector>

#include <QString>

#include "app/components/themed.h"
#include "app/services/admin/llm_cost_service.h"

class QAbstractButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace wendrake {

class Consumer;
class ThemedLabel;

QString llmCostText(Consumer& c, const char* key, const char* fallback);
QWidget* llmCostTotalsCard(Consumer& c, const LlmCostTotals& totals, QWidget* parent);
QAbstractButton* llmCostAccountTile(const LlmCostAccount& account, double totalCost, QWidget* parent);
// None when there are no rows.
QWidget* llmCostBreakdownSection(Consumer& c, const char* key, const char* fallback,
                                 const std::vector<LlmCostBreakdownRow>& rows, QWidget* parent);
QWidget* llmCostSpinnerView(QWidget* parent);
QWidget* llmCostErrorView(const QString& message, const QString& retryLabel, std::function<void()> retry, QWidget* parent);
// A scrolling column at most 720 wide in `body`, named `name`.
QVBoxLayout* llmCostScrollingColumn(QWidget* body, const QString& name);
QToolButton* llmCostRefreshButton(QWidget* parent);

}  // namespace wendrake
