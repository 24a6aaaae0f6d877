#pragma once
// Cell background regions of terminal rows, joined across neighbouring rows so a
// block of one colour gets common edges, and the painter that draws them with the
// row's box-drawing strokes and fills underneath its text.

#include <cstdint>

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/box_drawing_lines.h"
#include "app/services/terminal/terminal_cell_metrics.h"

class QPainter;
class QSizeF;

namespace wendrake {

struct TerminalBgRegion {
  double left = 0;
  double width = 0;
  QColor color;
  double right() const { return left + width; }
  TerminalBgRegion copyWith(double newLeft, double newWidth) const { return {newLeft, newWidth, color}; }
  bool operator==(const TerminalBgRegion&) const = default;
};

// Regions of one row in segment order: inverse runs, and runs whose background is
// not the default one.
QList<TerminalBgRegion> computeBackgroundRegions(const ParsedLine& line, std::uint32_t defaultBackground,
                                                 std::uint32_t defaultForeground, const TerminalCellMetrics& metrics);

// Lives for one build of the view: raw regions and components are computed lazily,
// once, from whichever row of a component is built first.
class TerminalBackgroundRegionNormalizer {
 public:
  TerminalBackgroundRegionNormalizer(QList<ParsedLine> lines, std::uint32_t defaultBackground,
                                     std::uint32_t defaultForeground, TerminalCellMetrics metrics);

  QList<TerminalBgRegion> regionsForLine(int row);

  const QList<TerminalBgRegion>& _rawRegionsForLine(int row);
  void _resolveComponent(int row, int index);

 private:
  static qint64 nodeKey(int line, int index) { return (qint64(line) << 32) | quint32(index); }
  double epsilon() const { return metrics_.cellWidth * 0.25; }

  QList<ParsedLine> lines_;
  std::uint32_t defaultBackground_;
  std::uint32_t defaultForeground_;
  TerminalCellMetrics metrics_;
  QHash<int, QList<TerminalBgRegion>> raw_;
  QHash<int, QList<TerminalBgRegion>> normalized_;
  QSet<int> processed_;
  QSet<qint64> resolved_;
};

class TerminalLineBackgroundPainter {
 public:
  TerminalLineBackgroundPainter(QList<TerminalBgRegion> regions, QList<BoxDrawingLine> lines,
                                QList<BoxDrawingFill> fills, double rowHeight)
      : regions_(std::move(regions)), lines_(std::move(lines)), fills_(std::move(fills)), rowHeight_(rowHeight) {}

  // Regions, then fills, then lines with butt caps; no clipping.
  void paint(QPainter& painter, const QSizeF& size) const;
  // The row height takes no part; a coordinate that is not a number always repaints.
  bool shouldRepaint(const TerminalLineBackgroundPainter& old) const;

  const QList<TerminalBgRegion>& regions() const { return regions_; }
  const QList<BoxDrawingLine>& lines() const { return lines_; }
  const QList<BoxDrawingFill>& fills() const { return fills_; }
  double rowHeight() const { return rowHeight_; }

 private:
  QList<TerminalBgRegion> regions_;
  QList<BoxDrawingLine> lines_;
  QList<BoxDrawingFill> fills_;
  double rowHeight_;
};

}  // namespace wendrake
