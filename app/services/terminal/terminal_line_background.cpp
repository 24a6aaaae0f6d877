/*
 * Turns the cell colours of terminal rows into rectangles and paints them. Raw regions are
 * computed per row from segment widths; the normalizer then treats regions of equal colour that
 * overlap in neighbouring rows as one connected component and gives its members a common left and
 * right edge. Results are kept in hashes, so a component reached from one row is ready when
 * another of its rows is asked for. The painter receives finished regions, fills and lines, and
 * compares them value by value to decide on a repaint.
 */
#include "app/services/terminal/terminal_line_background.h"

#include <cmath>
#include <limits>

#include <QPainter>
#include <QPen>

namespace wendrake {

QList<TerminalBgRegion> computeBackgroundRegions(const ParsedLine& line, std::uint32_t defaultBackground,
                                                 std::uint32_t defaultForeground, const TerminalCellMetrics& metrics) {
  QList<TerminalBgRegion> regions;
  int column = 0;
  const AnsiSegments segments = line.segments();
  for (qsizetype k = 0; k < segments.size(); ++k) {
    const AnsiSegment& s = segments[k];
    // An inverse run is filled with its foreground colour, so the fallback is the default
    // foreground.
    const std::uint32_t colour = s.style.inverse() ? s.style.foreground().value_or(defaultForeground)
                                                   : s.style.background().value_or(defaultBackground);
    const int w = line.segmentCells(k);
    if (s.style.inverse() || colour != defaultBackground) {
      regions.append({column * metrics.cellWidth, w * metrics.cellWidth, QColor::fromRgba(colour)});
    }
    // Runs without a region must still advance the column: after 3 default cells, 2 red ones at a
    // cell width of 8 give left 24 and width 16.
    column += w;
  }
  return regions;
}

TerminalBackgroundRegionNormalizer::TerminalBackgroundRegionNormalizer(QList<ParsedLine> lines,
                                                                       std::uint32_t defaultBackground,
                                                                       std::uint32_t defaultForeground,
                                                                       TerminalCellMetrics metrics)
    : lines_(std::move(lines)),
      defaultBackground_(defaultBackground),
      defaultForeground_(defaultForeground),
      metrics_(std::move(metrics)) {}

// The row must lie within lines_. The reference points into raw_, so a later call that inserts
// another row can invalidate it.
const QList<TerminalBgRegion>& TerminalBackgroundRegionNormalizer::_rawRegionsForLine(int row) {
  auto it = raw_.find(row);
  if (it == raw_.end()) {
    it = raw_.insert(row, computeBackgroundRegions(lines_.at(row), defaultBackground_, defaultForeground_, metrics_));
  }
  return *it;
}

QList<TerminalBgRegion> TerminalBackgroundRegionNormalizer::regionsForLine(int row) {
  if (row < 0 || row >= lines_.size()) return {};
  // normalized_ may already hold part of this row through a neighbour's component, so processed_
  // is what tells that the row is complete.
  if (!processed_.contains(row)) {
    const qsizetype count = _rawRegionsForLine(row).size();
    for (int j = 0; j < count; ++j) {
      if (!resolved_.contains(nodeKey(row, j))) _resolveComponent(row, j);
    }
    processed_.insert(row);
  }
  return normalized_.value(row);
}

// Flood fill over (row, region) nodes with an explicit stack. The overlap test is symmetric, so a
// component comes out the same whichever member starts it, and marking its members resolved keeps
// them from being appended twice.
void TerminalBackgroundRegionNormalizer::_resolveComponent(int row, int index) {
  struct Node {
    int line;
    int index;
  };
  QList<Node> stack{{row, index}};
  QSet<qint64> visited;
  QList<Node> members;
  double left = std::numeric_limits<double>::infinity();
  double right = 0;
  const double eps = epsilon();
  const int rows = int(lines_.size());
  while (!stack.isEmpty()) {
    const Node node = stack.takeLast();
    if (node.line < 0 || node.line >= rows) continue;
    const qint64 key = nodeKey(node.line, node.index);
    if (visited.contains(key)) continue;
    visited.insert(key);
    const auto& regions = _rawRegionsForLine(node.line);
    if (node.index < 0 || node.index >= regions.size()) continue;
    // Copied, because fetching the neighbours' regions below can grow raw_ and leave the reference
    // dangling.
    const TerminalBgRegion region = regions.at(node.index);
    members.append(node);
    left = std::min(left, region.left);
    right = std::max(right, region.right());
    for (int f : {node.line - 1, node.line + 1}) {
      if (f < 0 || f >= rows) continue;
      const auto& others = _rawRegionsForLine(f);
      for (int k = 0; k < others.size(); ++k) {
        const auto& other = others.at(k);
        if (other.color != region.color) continue;
        // The overlap must reach a quarter cell, so regions that merely touch at a corner stay
        // apart. With cells 8 wide, 0..16 and 8..24 join into 0..24, while 0..16 and 16..32 do
        // not, since 16 > 14.
        if (region.left <= other.right() - eps && other.left <= region.right() - eps) stack.append({f, k});
      }
    }
  }
  if (members.isEmpty() || !std::isfinite(left) || right <= left) return;
  for (const Node& m : members) {
    normalized_[m.line].append(raw_.value(m.line).at(m.index).copyWith(left, right - left));
    resolved_.insert(nodeKey(m.line, m.index));
  }
}

void TerminalLineBackgroundPainter::paint(QPainter& painter, const QSizeF& /*size*/) const {
  painter.save();
  painter.setPen(Qt::NoPen);
  for (const auto& r : regions_) {
    if (r.width > 0) painter.fillRect(QRectF(r.left, 0, r.width, rowHeight_), r.color);
  }
  for (const auto& f : fills_) painter.fillRect(QRectF(QPointF(f.x1, f.y1), QPointF(f.x2, f.y2)), f.color);
  for (const auto& l : lines_) {
    QPen pen(l.color, l.strokeWidth);
    // Flat caps end a stroke at its coordinates; square caps would run on by half the stroke
    // width.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
  }
  painter.restore();
}

bool TerminalLineBackgroundPainter::shouldRepaint(const TerminalLineBackgroundPainter& old) const {
  // Doubles compared with != so that a NaN never counts as unchanged.
  if (regions_.size() != old.regions_.size()) return true;
  // The sizes are equal here, so one index is valid in both lists. The same regions in another
  // order count as a change.
  for (qsizetype i = 0; i < regions_.size(); ++i) {
    const auto &a = regions_[i], &b = old.regions_[i];
    if (!(a.left == b.left) || !(a.width == b.width) || a.color != b.color) return true;
  }
  if (lines_.size() != old.lines_.size()) return true;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const auto &a = lines_[i], &b = old.lines_[i];
    if (!(a.x1 == b.x1) || !(a.y1 == b.y1) || !(a.x2 == b.x2) || !(a.y2 == b.y2) || a.color != b.color ||
        !(a.strokeWidth == b.strokeWidth))
      return true;
  }
  if (fills_.size() != old.fills_.size()) return true;
  for (qsizetype i = 0; i < fills_.size(); ++i) {
    const auto &a = fills_[i], &b = old.fills_[i];
    if (!(a.x1 == b.x1) || !(a.y1 == b.y1) || !(a.x2 == b.x2) || !(a.y2 == b.y2) || a.color != b.color) return true;
  }
  return false;
}

}  // namespace wendrake
