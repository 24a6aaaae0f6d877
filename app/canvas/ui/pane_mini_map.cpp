/*
 * Scales the panes of a window, given in columns and rows, to fill a small widget, and paints each
 * as a filled and outlined rounded box. MiniMapPainter holds one picture's values and does the
 * drawing; CanvasPaneMiniMap keeps the current panes, active id and hue and makes a painter from
 * them when it paints. The same class serves to compare: setPanes builds one painter from the old
 * values and one from the new, and asks for a repaint only when they differ.
 */
#include "app/canvas/ui/pane_mini_map.h"

#include <algorithm>
#include <limits>

#include <QPainter>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ui/canvas_paint_sink.h"

namespace wendrake {
namespace {

constexpr double kActiveRadius = 1.4;
constexpr double kPlainRadius = 1.2;
constexpr double kActiveFillAlpha = 0.34;
constexpr double kPlainFillAlpha = 0.18;
constexpr double kActiveStroke = 0.9;
constexpr double kPlainStroke = 0.6;
constexpr double kOutlineAlpha = 0.45;

}  // namespace

MiniMapPainter::MiniMapPainter(QList<PaneBox> panes, std::optional<QString> activePaneId, QColor hue, QColor outline)
    : panes_(std::move(panes)), activePaneId_(std::move(activePaneId)), hue_(hue), outline_(outline) {}

QColor MiniMapPainter::outlineOf(const QColor& inkFaint) { return withAlpha(inkFaint, kOutlineAlpha); }

void MiniMapPainter::paint(CanvasPaintSink& sink, const QSizeF& size) const {
  if (panes_.isEmpty()) return;
  // The bounds start inside out, so the first box sets all four. The upper ends need lowest(),
  // because min() of a double is the smallest positive normal value, not the most negative one.
  double x0 = std::numeric_limits<double>::max();
  double y0 = x0;
  double x1 = std::numeric_limits<double>::lowest();
  double y1 = x1;
  for (const PaneBox& b : panes_) {
    x0 = std::min(x0, b.left);
    y0 = std::min(y0, b.top);
    x1 = std::max(x1, b.left + b.cols);
    y1 = std::max(y1, b.top + b.rows);
  }
  const double w = x1 - x0;
  const double h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  const double pw = std::max(1.0, size.width());
  const double ph = std::max(1.0, size.height());
  // Each axis has its own scale, so the bounds fill the whole area. Two panes of 80 columns side
  // by side on a width of 26 give sx = 26 / 160 = 0.1625: each box is 13 - 1 = 12 wide, and they
  // start at 0 and 13.
  const double sx = pw / w;
  const double sy = ph / h;
  const double gap = panes_.size() >= 2 ? 1 : 0;
  for (const PaneBox& b : panes_) {
    const bool active = activePaneId_ && *activePaneId_ == b.paneId;
    const double bw = std::clamp(sx * b.cols - gap, 1.0, pw);
    const double bh = std::clamp(sy * b.rows - gap, 1.0, ph);
    const QRectF rect((b.left - x0) * sx, (b.top - y0) * sy, bw, bh);
    const double radius = std::min(active ? kActiveRadius : kPlainRadius, std::min(bw, bh) / 4);
    sink.fillRoundedRect(rect, radius, active ? withAlpha(hue_, kActiveFillAlpha) : withAlpha(outline_, kPlainFillAlpha));
    sink.strokeRoundedRect(rect, radius, active ? kActiveStroke : kPlainStroke, active ? hue_ : outline_);
  }
}

bool MiniMapPainter::sameLayout(const MiniMapPainter& other) const {
  if (panes_.size() != other.panes_.size()) return false;
  // Compared by position: the same boxes in another order count as a change.
  for (qsizetype i = 0; i < panes_.size(); ++i) {
    if (!(panes_[i] == other.panes_[i])) return false;
  }
  return true;
}

bool MiniMapPainter::shouldRepaint(const MiniMapPainter& previous) const {
  return activePaneId_ != previous.activePaneId_ || hue_ != previous.hue_ || outline_ != previous.outline_ ||
         !sameLayout(previous);
}

CanvasPaneMiniMap::CanvasPaneMiniMap(QWidget* parent) : QWidget(parent) {
  setFixedSize(static_cast<int>(kMiniMapWidth), static_cast<int>(kMiniMapHeight));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CanvasPaneMiniMap::setPanes(const QList<PaneBox>& panes, const std::optional<QString>& activePaneId,
                                 const QColor& hue) {
  // Both painters get the same invalid outline colour, so it does not affect the comparison;
  // paintEvent takes the real one from the theme.
  const MiniMapPainter before(panes_, activePaneId_, hue_, QColor());
  panes_ = panes;
  activePaneId_ = activePaneId;
  hue_ = hue;
  if (MiniMapPainter(panes_, activePaneId_, hue_, QColor()).shouldRepaint(before)) update();
}

void CanvasPaneMiniMap::paintEvent(QPaintEvent*) {
  if (panes_.isEmpty()) return;
  QPainter painter(this);
  PainterPaintSink sink(painter);
  const CanvasTokens tokens = CanvasTokens::of(this);
  MiniMapPainter(panes_, activePaneId_, hue_, MiniMapPainter::outlineOf(tokens.inkFaint))
      .paint(sink, QSizeF(width(), height()));
}

}  // namespace wendrake
