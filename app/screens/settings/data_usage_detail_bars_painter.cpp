/*
 * Lays out and draws one category's traffic, each point as a received segment with the sent one
 * stacked on top. It uses the same frame and drawing function as the page's chart, but scales to
 * this category's own busiest point.
 */
#include "app/screens/settings/data_usage_charts.h"

#include <algorithm>

#include <QPainter>

#include "app/screens/settings/data_usage_formats.h"

namespace wendrake {

UsageChartLayout CategoryDetailBarsPainter::layout(const UsageCategoryDetail& detail, QSizeF size, const QColor& accent) {
  UsageChartLayout out = usageChartFrame(detail.points.size(), size);
  if (detail.points.empty()) {
    out.emptyText = QStringLiteral("No usage in this category");
    return out;
  }
  // Starts at 1 so that points without bytes don't cause a division by zero.
  qint64 scale = 1;
  for (const UsageCategoryDetailPoint& p : detail.points) scale = std::max(scale, p.rxBytes + p.txBytes);
  out.scale = static_cast<double>(scale);
  const double area = size.height() - kUsageBarAreaInset;
  const QColor sent = QColor::fromRgb(kUsageSentOrange);
  for (std::size_t i = 0; i < detail.points.size(); ++i) {
    const UsageCategoryDetailPoint& point = detail.points[i];
    const double x = usageChartBarX(out, i);
    // `top` moves up only if the received segment is drawn; otherwise the sent one starts at the
    // baseline. With 300 received, 100 sent, a scale of 400 and an area of 126 px, the segments
    // are 94.5 and 31.5 px tall.
    double top = out.baselineY;
    const double rx = static_cast<double>(point.rxBytes) / out.scale * area;
    if (rx > kUsageHiddenSegment) {
      top -= rx;
      out.bars.push_back({QRectF(x, top, out.barWidth, rx), accent, 0, static_cast<int>(i), {}});
    }
    const double tx = static_cast<double>(point.txBytes) / out.scale * area;
    if (tx > kUsageHiddenSegment) out.bars.push_back({QRectF(x, top - tx, out.barWidth, tx), sent, 0, static_cast<int>(i), {}});
  }
  return out;
}

void CategoryDetailBarsPainter::paint(QPainter& painter, const UsageCategoryDetail& detail, QSizeF size,
                                      const QColor& accent) {
  paintUsageChart(painter, layout(detail, size, accent), size);
}

}  // namespace wendrake
