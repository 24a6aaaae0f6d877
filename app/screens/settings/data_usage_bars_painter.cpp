/*
 * Turns a usage summary into stacked bars, one per point, and draws them. Layout first finds a
 * scale over the whole range, then places coloured rectangles upwards from the baseline. Painting
 * lays out again on each call, so no state is kept.
 */
#include "app/screens/settings/data_usage_charts.h"

#include <algorithm>

#include <QPainter>

#include "app/screens/settings/data_usage_formats.h"

namespace wendrake {

// Starting at 1 keeps later divisions defined when nothing was counted. Negative category values
// count as 0, so they can't cancel real traffic. With 500 OS bytes and 700 category bytes in the
// busiest point, the scale is 700.
double UsageBarsPainter::scaleOf(const UsageSummary& summary) {
  qint64 scale = 1;
  for (const UsageSummaryPoint& point : summary.points) {
    qint64 categories = 0;
    for (const auto& entry : point.bytesByCategory) categories += std::max<qint64>(0, entry.second);
    scale = std::max({scale, point.rxBytes + point.txBytes, categories});
  }
  return static_cast<double>(scale);
}

UsageChartLayout UsageBarsPainter::layout(const UsageSummary& summary, QSizeF size, const QColor& accent) {
  UsageChartLayout out = usageChartFrame(summary.points.size(), size);
  if (summary.points.empty()) {
    out.emptyText = QStringLiteral("No usage in this range");
    return out;
  }
  out.scale = scaleOf(summary);
  const double area = size.height() - kUsageBarAreaInset;
  for (std::size_t i = 0; i < summary.points.size(); ++i) {
    const UsageSummaryPoint& point = summary.points[i];
    const double x = usageChartBarX(out, i);
    qint64 categoryBytes = 0;
    for (const auto& entry : point.bytesByCategory) categoryBytes += std::max<qint64>(0, entry.second);
    // With no category bytes, a point with OS traffic still gets one plain bar.
    if (categoryBytes == 0) {
      const qint64 os = point.rxBytes + point.txBytes;
      if (os >= 1) {
        const double h = static_cast<double>(os) / out.scale * area;
        out.bars.push_back({QRectF(x, out.baselineY - h, out.barWidth, h), accent, kUsageOsBarRadius, static_cast<int>(i), {}});
      }
      continue;
    }
    UsageCategoryTotals sorted = point.bytesByCategory;
    // Works on a copy, largest first, so the biggest segment sits on the baseline. Ties keep their
    // order, so colours don't swap between repaints.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > static_cast<std::size_t>(kUsageMaxStackedCategories)) sorted.resize(kUsageMaxStackedCategories);
    double top = out.baselineY;
    for (const auto& [category, bytes] : sorted) {
      const double h = static_cast<double>(bytes) / out.scale * area;
      // Negative values are skipped here too.
      if (h <= kUsageHiddenSegment) continue;
      top -= h;
      out.bars.push_back({QRectF(x, top, out.barWidth, h), usageCategoryColor(category), 0, static_cast<int>(i), category});
    }
  }
  return out;
}

void UsageBarsPainter::paint(QPainter& painter, const UsageSummary& summary, QSizeF size, const QColor& accent) {
  paintUsageChart(painter, layout(summary, size, accent), size);
}

}  // namespace wendrake
