/*
 * Holds the geometry and drawing that both usage charts share, and the framed widget that hosts
 * them. The widget keeps either a summary or a category detail. On paint it draws its border,
 * limits the painter to the inner area and hands over to the matching chart painter, which comes
 * back to the shared drawing function here.
 */
#include "app/screens/settings/data_usage_charts.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "app/components/paint_helpers.h"
#include "app/screens/settings/data_usage_formats.h"
#include "app/theme/design_colors.h"

namespace wendrake {
namespace {

constexpr double kChartEmptyTextSize = 13;
constexpr double kChartEmptyTextLift = 8;
constexpr double kChartBaselineOpacity = 0.22;
constexpr int kChartPadSide = 8;
constexpr int kChartPadTop = 12;
constexpr int kChartPadBottom = 8;
constexpr double kChartBoxRadius = 4;

}  // namespace

// Gaps are taken off before the width is divided: 7 points in 300 px give (300 - 18) / 7, about
// 40.3 px each. Zero points count as one to avoid dividing by zero. With 100 points the minimum
// width wins and the bars run to 597 px, past the right edge.
UsageChartLayout usageChartFrame(std::size_t points, QSizeF size) {
  UsageChartLayout out;
  out.baselineY = size.height() - kUsageBaselineInset;
  const double n = static_cast<double>(std::max<std::size_t>(points, 1));
  out.barWidth = std::max(kUsageBarMinWidth, (size.width() - kUsageBarGap * (n - 1)) / n);
  return out;
}

double usageChartBarX(const UsageChartLayout& l, std::size_t i) { return static_cast<double>(i) * (l.barWidth + kUsageBarGap); }

// Saves and restores the painter on both paths, so font, pen and brush changes don't leak to the
// caller.
void paintUsageChart(QPainter& p, const UsageChartLayout& l, QSizeF size) {
  p.save();
  if (l.emptyText) {
    QFont font = p.font();
    font.setPixelSize(static_cast<int>(kChartEmptyTextSize));
    p.setFont(font);
    p.setPen(QColor::fromRgb(kUsageNeutralGrey));
    const QRectF box(0, size.height() / 2 - kChartEmptyTextLift, size.width(), kChartEmptyTextSize * 2);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, *l.emptyText);
    p.restore();
    return;
  }
  p.fillRect(QRectF(0, l.baselineY, size.width(), 1), withOpacity(QColor::fromRgb(kUsageNeutralGrey), kChartBaselineOpacity));
  p.setPen(Qt::NoPen);
  for (const UsageChartBar& bar : l.bars) {
    p.setBrush(bar.color);
    if (bar.radius > 0) {
      // Smoothing is on only for rounded corners; square segments keep hard edges, so stacked ones
      // meet without a blended seam.
      p.setRenderHint(QPainter::Antialiasing, true);
      p.drawRoundedRect(bar.rect, bar.radius, bar.radius);
      p.setRenderHint(QPainter::Antialiasing, false);
    } else {
      p.fillRect(bar.rect, bar.color);
    }
  }
  p.restore();
}

UsageChartBox::UsageChartBox(int height, QWidget* parent) : QWidget(parent) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Gives the border a colour before any theme is applied from outside.
  applyTheme(AppTheme::dark());
}

void UsageChartBox::setSummary(std::shared_ptr<const UsageSummary> summary) {
  // Compares pointers, not contents: changed data must arrive as a new object to be shown.
  if (summary == summary_) return;
  summary_ = std::move(summary);
  // Summary and detail exclude each other; keeping both would draw two charts on top of one
  // another.
  detail_.reset();
  update();
}

void UsageChartBox::setDetail(std::shared_ptr<const UsageCategoryDetail> detail) {
  if (detail == detail_) return;
  detail_ = std::move(detail);
  summary_.reset();
  update();
}

void UsageChartBox::applyTheme(const ThemeData& theme) {
  border_ = withOpacity(theme.colors.outline, 0.35);
  update();
}

QRectF UsageChartBox::chartRect() const {
  // Clamped at 0, so a widget smaller than its padding yields an empty area and not a negative
  // one.
  return QRectF(kChartPadSide, kChartPadTop, std::max(0, width() - 2 * kChartPadSide), std::max(0, height() - kChartPadTop - kChartPadBottom));
}

void UsageChartBox::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  paintHairlineBox(p, rect(), border_, Qt::NoBrush, kChartBoxRadius);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRectF inner = chartRect();
  // The clip is given in widget coordinates, so it must come before the translate. It also cuts
  // off bars that overflow the width.
  p.setClipRect(inner);
  p.translate(inner.topLeft());
  if (summary_) UsageBarsPainter::paint(p, *summary_, inner.size(), DesignColors::primary());
  if (detail_) CategoryDetailBarsPainter::paint(p, *detail_, inner.size(), DesignColors::primary());
}

}  // namespace wendrake
