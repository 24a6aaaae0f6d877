/*
 * Scales pane rectangles from cell units into a widget's box and paints them with the largest
 * label that fits. The layout is a free function without state, so it can run without a widget;
 * paintEvent() calls it afresh with the current size, which is why a resize needs no handling of
 * its own. The setters store a value and ask for a repaint when it really changed.
 */
#include "app/components/pane_layout_mini_map.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include "app/components/paint_helpers.h"

namespace wendrake {

namespace {

bool miniMapFontFits(const QString& label, double fontSize, const QSizeF& room) {
  QFont font;
  font.setPointSizeF(fontSize);
  const QFontMetricsF metrics(font);
  return metrics.horizontalAdvance(label) <= room.width() && metrics.height() <= room.height();
}

constexpr double kMiniMapWindowLabelSize = 7;

}  // namespace

QList<MiniMapCell> layoutMiniMap(const QList<PaneSlot>& panes, const QString& activePaneId, const QSizeF& size,
                                 MiniMapFits fits) {
  QList<MiniMapCell> out;
  if (panes.isEmpty()) return out;
  if (!fits) fits = miniMapFontFits;
  // The bounds start from the first pane rather than from 0, so a layout whose origin is elsewhere
  // still fills the box.
  int left = panes.first().column, top = panes.first().row;
  int right = left + panes.first().width, bottom = top + panes.first().height;
  for (const PaneSlot& p : panes) {
    left = std::min(left, p.column);
    top = std::min(top, p.row);
    right = std::max(right, p.column + p.width);
    bottom = std::max(bottom, p.row + p.height);
  }
  // Keeps the two divisions below away from zero when the panes have no extent.
  if (right - left < 1 || bottom - top < 1) return out;
  // The gap is taken off each rectangle's right and bottom. With 80 columns in 160 px, a 40-column
  // pane at column 0 gets x 0 and width 40 × 2 - 1 = 79.
  const double gap = panes.size() > 1 ? 1 : 0;
  const double sx = size.width() / (right - left);
  const double sy = size.height() / (bottom - top);
  for (const PaneSlot& p : panes) {
    MiniMapCell cell;
    cell.id = p.id;
    cell.active = p.id == activePaneId;
    // The floor of 1 keeps a very thin pane visible after the gap is subtracted.
    cell.rect = QRectF((p.column - left) * sx, (p.row - top) * sy, std::max(1.0, p.width * sx - gap),
                       std::max(1.0, p.height * sy - gap));
    const QString label = p.id.startsWith(QLatin1Char('%')) ? p.id.mid(1) : p.id;
    if (cell.rect.width() >= kMiniMapMinLabelBox && cell.rect.height() >= kMiniMapMinLabelBox) {
      const QSizeF room(cell.rect.width() - 2 * kMiniMapLabelInset, cell.rect.height() - 2 * kMiniMapLabelInset);
      // Tries 8, 7.5 and so on down to 5 and stops at the first fit, so the label is as large as
      // possible. A step of 0.5 is exact in binary, so 5 itself is reached. If none fits, the cell
      // is still returned, with an empty label.
      for (double s = kMiniMapFontStart; s >= kMiniMapFontMin; s -= kMiniMapFontStep) {
        if (fits(label, s, room)) {
          cell.label = label;
          cell.fontSize = s;
          break;
        }
      }
    }
    out << cell;
  }
  return out;
}

PaneLayoutMiniMap::PaneLayoutMiniMap(QWidget* parent) : QWidget(parent) {
  // Clicks pass through to the widget beneath, so the map does not block its host's own mouse
  // handling.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaneLayoutMiniMap::setPanes(const QList<PaneSlot>& panes, const QString& activePaneId) {
  if (panes == panes_ && activePaneId == activePaneId_) return;
  panes_ = panes;
  activePaneId_ = activePaneId;
  update();
}

void PaneLayoutMiniMap::setAccent(const QColor& accent) {
  if (accent == accent_) return;
  accent_ = accent;
  update();
}

void PaneLayoutMiniMap::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  update();
}

void PaneLayoutMiniMap::setWindowLabel(const std::optional<QString>& label) {
  // No label and an empty label are the same state: no plate is painted.
  const QString next = label.value_or(QString());
  if (next == windowLabel_) return;
  windowLabel_ = next;
  update();
}

void PaneLayoutMiniMap::paintEvent(QPaintEvent*) {
  const QList<MiniMapCell> cells = layoutMiniMap(panes_, activePaneId_, size());
  if (cells.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor neutral = dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0);
  for (const MiniMapCell& cell : cells) {
    QColor fill = cell.active ? accent_ : neutral;
    fill.setAlphaF(cell.active ? 0.28 : 0.07);
    QColor line = cell.active ? accent_ : neutral;
    line.setAlphaF(cell.active ? 1.0 : 0.22);
    paintHairlineBox(painter, cell.rect, line, fill, 1.5);
    if (cell.label.isEmpty()) continue;
    // The painter's font carries over from the previous labelled cell, so both size and weight
    // have to be set again here.
    QFont font = painter.font();
    font.setPointSizeF(cell.fontSize);
    font.setBold(cell.active);
    painter.setFont(font);
    QColor text = cell.active ? accent_ : neutral;
    text.setAlphaF(cell.active ? 1.0 : 0.55);
    painter.setPen(text);
    painter.drawText(cell.rect, Qt::AlignCenter, cell.label);
  }
  // Painted after the cells so that the plate covers them in the bottom left corner. With no cells
  // the method has already returned, and the label is not shown either.
  if (!windowLabel_.isEmpty()) {
    QFont font = painter.font();
    font.setPointSizeF(kMiniMapWindowLabelSize);
    font.setBold(false);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF plate(1, height() - metrics.height() - 1, metrics.horizontalAdvance(windowLabel_) + 4,
                       metrics.height());
    paintRoundedFill(painter, plate, dark_ ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 200), 2);
    painter.setPen(dark_ ? Qt::white : Qt::black);
    painter.drawText(plate, Qt::AlignCenter, windowLabel_);
  }
}

}  // namespace wendrake
