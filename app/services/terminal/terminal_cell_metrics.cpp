/*
 * Measures a font's digits, fits the row height and baseline to whole device pixels, and maps a
 * pointer position to a cell of that grid. of() cleans the ratio, looks in a process-wide cache
 * and, on a miss, passes what measureFont finds through resolve(). The hit test takes finished
 * metrics and measures nothing, so it must get the ones the rows were laid out with. The cache has
 * no lock, so calls of of() must not overlap on different threads.
 */
#include "app/services/terminal/terminal_cell_metrics.h"

#include <cmath>

#include <QGuiApplication>
#include <QHash>
#include <QTextLayout>
#include <QWindow>

#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_font_styles.h"

namespace wendrake {

namespace terminal_cell_metrics_impl {

QHash<QString, TerminalCellMetrics>& cellMetricsCache() {
  static QHash<QString, TerminalCellMetrics> cache;
  return cache;
}

// Reads the first window in Qt's top-level list; with no window the ratio is 1.
double mainWindowRatio() {
  const auto windows = QGuiApplication::topLevelWindows();
  return windows.isEmpty() ? 1.0 : windows.front()->devicePixelRatio();
}

// Sizes that agree to three decimals share a key: 14.0001 and 14.0004 both give "14.000".
QString metricsKeyOf(const QString& family, double size, double ratio) {
  return family + u'|' + QString::number(size, 'f', 3) + u'|' + QString::number(ratio, 'f', 4);
}

}  // namespace terminal_cell_metrics_impl

double TerminalCellMetrics::sanitizedRatio(double ratio) { return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0; }

QString TerminalCellMetrics::key() const {
  return terminal_cell_metrics_impl::metricsKeyOf(fontFamily, fontSize, devicePixelRatio);
}

QString TerminalCellMetrics::toString() const {
  return QStringLiteral("TerminalCellMetrics(%1, advance=%2 -> cell=%3, row=%4, baseline=%5)")
      .arg(key())
      .arg(advance)
      .arg(cellWidth)
      .arg(rowHeight)
      .arg(baseline);
}

TerminalFontMeasurement TerminalCellMetrics::measureFont(const QString& fontFamily, double fontSize) {
  const QFont font = TerminalFontStyles::getTextStyle(fontFamily, fontSize).font;
  QTextLayout layout(QStringLiteral("0123456789"), font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();
  TerminalFontMeasurement m;
  if (line.isValid()) {
    // Ten digits were laid out, so a tenth of the width is one advance, fraction kept: 84 gives
    // 8.4.
    m.advance = line.naturalTextWidth() / 10.0;
    m.ascent = line.ascent();
    m.descent = line.descent();
  } else {
    // Without a line the advance stays 0, which makes the cell width 0, and the hit test then
    // returns none.
    const double height = layout.boundingRect().height();
    m.ascent = 0.8 * height;
    m.descent = 0.2 * height;
  }
  return m;
}

// Works in device pixels and divides by the ratio at the end. Size 14 at ratio 2 with ascent 13
// and descent 4: the row is round(39.2) = 39, the glyphs take 34, the baseline is round(2.5 + 26)
// = 29, so the result is 19.5 and 14.5. The cell width stays the unrounded advance.
TerminalCellMetrics TerminalCellMetrics::resolve(const QString& fontFamily, const TerminalFontMeasurement& m,
                                                 double devicePixelRatio, double fontSize) {
  const double r = sanitizedRatio(devicePixelRatio);
  double h = std::max(1.0, std::round(1.4 * fontSize * r));
  const double g = (m.ascent + m.descent) * r;
  // The row grows to hold the glyphs, but a hair above a whole pixel does not cost another one:
  // 20.3 gives 21, 20.0004 gives 20.
  if (h < g) h = (std::ceil(g) - g > 0.999) ? std::round(g) : std::ceil(g);
  // Rounding down above can leave the row slightly shorter than the glyphs, which swaps the two
  // bounds; std::clamp needs them in order.
  const double low = std::min(m.ascent * r, h - m.descent * r);
  const double high = std::max(m.ascent * r, h - m.descent * r);
  const double b = std::clamp(std::round((h - g) / 2 + m.ascent * r), low, high);
  return TerminalCellMetrics{fontFamily, fontSize, r, m.advance, m.advance * r / r, h / r, b / r};
}

TerminalCellMetrics TerminalCellMetrics::of(const QString& fontFamily, double fontSize,
                                            std::optional<double> devicePixelRatio) {
  using namespace terminal_cell_metrics_impl;
  // Cleaned before the key is built, so ratios of 0, NaN and 1 share one entry.
  const double r = sanitizedRatio(devicePixelRatio.value_or(mainWindowRatio()));
  const QString cacheKey = metricsKeyOf(fontFamily, fontSize, r) + QStringLiteral("|false");
  auto& cache = cellMetricsCache();
  const auto hit = cache.constFind(cacheKey);
  if (hit != cache.constEnd()) return *hit;
  TerminalCellMetrics metrics = resolve(fontFamily, measureFont(fontFamily, fontSize), r, fontSize);
  cache.insert(cacheKey, metrics);
  return metrics;
}

QString TerminalCellHit::toString() const { return QStringLiteral("TerminalCellHit(%1, %2)").arg(column).arg(row); }

std::optional<TerminalCellHit> terminalCellHitTest(int laidOutLines, int startIndex, int historyRows,
                                                   const TerminalCellMetrics& metrics, int paneRows, int paneColumns,
                                                   double scrollOffset, double topInset, QPointF pointer,
                                                   const TerminalRowTextLookup& rowText) {
  // The negated comparisons also refuse NaN, here and in the range checks below.
  if (!(metrics.rowHeight > 0) || !(metrics.cellWidth > 0) || paneColumns < 1 || paneRows < 1) return std::nullopt;
  const double lineAt = std::floor((scrollOffset + pointer.y() - topInset) / metrics.rowHeight);
  if (!(lineAt >= 0) || lineAt >= laidOutLines) return std::nullopt;
  const int lineIndex = static_cast<int>(lineAt);
  const int row = std::clamp(lineIndex + startIndex - historyRows, 0, paneRows - 1);
  const double x = pointer.x();
  if (!(x >= 0) || x >= paneColumns * metrics.cellWidth) return std::nullopt;
  // The division can round up to paneColumns just inside the right edge, hence the upper bound.
  int column = std::min(static_cast<int>(std::floor(x / metrics.cellWidth)), paneColumns - 1);
  if (rowText) {
    if (const auto text = rowText(lineIndex); text && !text->isEmpty()) {
      // Moves the column to the first cell of the character covering it: with a two-cell character
      // at cells 4 and 5, column 5 becomes 4. Beyond the end of the row's text the column stays as
      // computed.
      DisplayCellWalker walker(*text);
      int offset = 0, units = 0, cells = 0, start = 0;
      while (walker.next(offset, units, cells)) {
        if (cells > 0) {
          if (column >= start && column <= start + cells - 1) {
            column = start;
            break;
          }
          if (column < start + cells) break;
        }
        start += cells;
      }
    }
  }
  return TerminalCellHit{column + 1, row + 1};
}

}  // namespace wendrake
