#pragma once
// The rows and small views of the category detail sheet: the pills, the close
// button, the legend dots, one time step (start, share of the largest step, bytes,
// and a line of received, sent and events) and one overhead estimate (badge, label,
// bytes, share of the category, confidence, buckets and advice).

#include <QColor>
#include <QString>

#include "app/components/themed.h"
#include "app/services/usage/data_usage_models.h"

class QToolButton;
class QWidget;

namespace wendrake {

class ThemedLabel;

QWidget* usageDetailPill(const QString& text, QWidget* parent);
QToolButton* usageSheetCloseButton(QWidget* parent);
QWidget* usageLegendDot(const QColor& color, const QString& text, QWidget* parent);
QWidget* usageBucketRow(const UsageCategoryDetailPoint& point, UsageRange range, qint64 scale, QWidget* parent);
QWidget* usageOverheadRow(const UsageOverheadEstimate& estimate, qint64 categoryTotal, QWidget* parent);

}  // namespace wendrake
