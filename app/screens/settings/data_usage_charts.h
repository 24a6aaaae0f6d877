#pragma once
// The two bar charts of the data usage page, drawn with QPainter: the page's bars of
// category bytes per step (UsageBarsPainter) and the category sheet's received and
// sent bytes per step (CategoryDetailBarsPainter). Both lay their bars out first, as
// plain rectangles, so the geometry can be checked without reading pixels: bars at
// least 3 px wide and 3 px apart from the left edge, the baseline at H - 18, full
// scale H - 28 tall, segments of 0.5 px or less left out.

#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "app/components/themed.h"
#include "app/services/usage/data_usage_models.h"

class QPainter;

namespace wendrake {

struct UsageChartBar {
  QRectF rect;
  QColor color;
  double radius = 0;
  int point = 0;  // the point it belongs to
  std::optional<UsageCategory> category;  // none for the OS-only bar and the detail segments
};

struct UsageChartLayout {
  std::vector<UsageChartBar> bars;
  double baselineY = 0;
  double barWidth = 0;
  double scale = 1;
  // Shown instead of bars when there are no points.
  std::optional<QString> emptyText;
};

inline constexpr double kUsageBarGap = 3;
inline constexpr double kUsageBarMinWidth = 3;
inline constexpr double kUsageBaselineInset = 18;
inline constexpr double kUsageBarAreaInset = 28;
inline constexpr int kUsageMaxStackedCategories = 6;
inline constexpr double kUsageOsBarRadius = 4;
inline constexpr double kUsageHiddenSegment = 0.5;

// What both charts share: the bar width and baseline of `points` bars in `size`, the
// left edge of bar `i`, and the drawing of a layout (its empty text, or the baseline
// and the bars).
UsageChartLayout usageChartFrame(std::size_t points, QSizeF size);
double usageChartBarX(const UsageChartLayout& layout, std::size_t i);
void paintUsageChart(QPainter& painter, const UsageChartLayout& layout, QSizeF size);

class UsageBarsPainter {
 public:
  // The chart's scale: over the points, the larger of the OS bytes and the sum of the
  // category bytes, at least 1. Without OS counters the category bytes set it.
  static double scaleOf(const UsageSummary& summary);
  static UsageChartLayout layout(const UsageSummary& summary, QSizeF size, const QColor& accent);
  static void paint(QPainter& painter, const UsageSummary& summary, QSizeF size, const QColor& accent);
};

class CategoryDetailBarsPainter {
 public:
  static UsageChartLayout layout(const UsageCategoryDetail& detail, QSizeF size, const QColor& accent);
  static void paint(QPainter& painter, const UsageCategoryDetail& detail, QSizeF size, const QColor& accent);
};

// The framed box a chart is drawn in: 8 px of padding left, right and below, 12
// above, a faint 1 px border with corners of radius 4. It repaints only when given
// another summary or detail object than the one it shows.
class UsageChartBox : public QWidget, public Themed {
 public:
  UsageChartBox(int height, QWidget* parent = nullptr);
  void setSummary(std::shared_ptr<const UsageSummary> summary);
  void setDetail(std::shared_ptr<const UsageCategoryDetail> detail);
  void applyTheme(const ThemeData& theme) override;
  // The inner area the painter is given.
  QRectF chartRect() const;
  int paintCount() const { return paints_; }
  const UsageSummary* summary() const { return summary_.get(); }
  const UsageCategoryDetail* detail() const { return detail_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const UsageSummary> summary_;
  std::shared_ptr<const UsageCategoryDetail> detail_;
  QColor border_;
  int paints_ = 0;
};

}  // namespace wendrake
