#include "app/screens/settings/llm_cost_screen.h"

namespace wendrake {

QString _formatTokens(qint64 n) {
  if (n >= 1'000'000) return QString::number(static_cast<double>(n) / 1e6, 'f', 1) + QStringLiteral("M");
  if (n < 1000) return QString::number(n);
  return QString::number(static_cast<double>(n) / 1e3, 'f', 1) + QStringLiteral("k");
}

QString _formatCny(double amount) {
  return QStringLiteral("¥") + QString::number(amount, 'f', amount >= 100 ? 0 : 2);
}

QString llmCostUsageLine(qint64 calls, qint64 inputTokens, qint64 outputTokens) {
  return QString::number(calls) + QStringLiteral(" calls · ") + _formatTokens(inputTokens) + QStringLiteral(" in · ") +
         _formatTokens(outputTokens) + QStringLiteral(" out");
}

}  // namespace wendrake
