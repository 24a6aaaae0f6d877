/*
 * Draws the canvas's basic shapes through a painter and splits tall shapes into short pieces. The
 * sink's methods each save the painter, set their own pen and brush, draw and restore. TallOutline
 * uses that same sink to stroke a short pattern once, then builds the full outline by copying rows
 * from it, and falls back to a direct stroke where copying would not match the pixels.
 */
#include "app/canvas/ui/canvas_paint_sink.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace wendrake {

void PainterPaintSink::fillRoundedRect(const QRectF& rect, double radius, const QColor& colour) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(colour);
  painter_.drawRoundedRect(rect, radius, radius);
  painter_.restore();
}

void PainterPaintSink::strokeRoundedRect(const QRectF& rect, double radius, double width, const QColor& colour) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setPen(QPen(colour, width));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRoundedRect(rect, radius, radius);
  painter_.restore();
}

void PainterPaintSink::fillPolygon(const QPolygonF& polygon, const QLinearGradient& gradient) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(gradient);
  painter_.drawPolygon(polygon);
  painter_.restore();
}

void PainterPaintSink::strokeLine(const QPointF& from, const QPointF& to, double width, const QColor& colour) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  painter_.setPen(pen);
  painter_.drawLine(from, to);
  painter_.restore();
}

// A rect of 150 rows is filled as bands of 64, 64 and 22. An empty height draws nothing.
void fillInStrips(QPainter& p, const QRectF& r, const QBrush& brush) {
  const double bottom = r.bottom();
  if (p.testRenderHint(QPainter::Antialiasing) && (r.top() != std::round(r.top()) || bottom != std::round(bottom))) {
    p.fillRect(r, brush);
    return;
  }
  for (double y = r.top(); y < bottom; y += kFrameStripRows) {
    p.fillRect(QRectF(r.left(), y, r.width(), std::min<double>(kFrameStripRows, bottom - y)), brush);
  }
}

void TallOutline::paint(QPainter& painter, const QRectF& outline, double radius, double width, const QColor& colour,
                        int sideColumns) {
  // The pen is centred on the outline, so half its width lies outside; rounding outwards then
  // covers partly touched pixels.
  const QRect area = outline.adjusted(-width / 2, -width / 2, width / 2, width / 2).toAlignedRect();
  // Tall enough for the corner curve and the pen, with two spare rows, so that the rows between
  // the caps are all alike. Radius 12 and width 1 give a cap of 15 and a pattern of 94 rows.
  const int cap = static_cast<int>(std::ceil(radius + width)) + 2;
  const int rows = 2 * cap + kFrameStripRows;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform& t = painter.transform();
  const bool whole = t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
  // Side bands are used only when they leave a gap between them. The columns in that gap are not
  // copied, so sideColumns must cover the whole vertical stroke.
  const bool sides = sideColumns > 0 && 2 * sideColumns < area.width();
  // Copying needs one image pixel per device pixel and whole offsets. An area no taller than the
  // pattern gains nothing from it.
  if (dpr != 1.0 || !whole || area.height() <= rows || area.width() <= 0) {
    PainterPaintSink(painter).strokeRoundedRect(outline, radius, width, colour);
    return;
  }
  // The pattern's outline keeps the fractional parts of all four edges.
  const Key key{outline.left() - area.left(), outline.top() - area.top(), outline.width(),
                outline.height() - (area.height() - rows), rows, radius, width, colour.rgba()};
  if (key_ != key) {
    QImage image(area.width(), rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the image is moved away.
      QPainter into(&image);
      PainterPaintSink(into).strokeRoundedRect(QRectF(key.x, key.y, key.w, key.h), radius, width, colour);
    }
    pattern_ = std::move(image);
    key_ = key;
  }
  const int w = area.width();
  painter.drawImage(area.topLeft(), pattern_, QRect(0, 0, w, cap));
  for (int y = cap; y < area.height() - cap; y += kFrameStripRows) {
    // Trims the last strip so it stops at the bottom cap: 270 middle rows are copied as four
    // strips of 64 and one of 14.
    const int n = std::min(kFrameStripRows, area.height() - cap - y);
    if (!sides) {
      painter.drawImage(QPoint(area.left(), area.top() + y), pattern_, QRect(0, cap, w, n));
      continue;
    }
    painter.drawImage(QPoint(area.left(), area.top() + y), pattern_, QRect(0, cap, sideColumns, n));
    // QRect::right() is the last column inside the area, hence the + 1; bottom() below works the
    // same way.
    painter.drawImage(QPoint(area.right() + 1 - sideColumns, area.top() + y), pattern_,
                      QRect(w - sideColumns, cap, sideColumns, n));
  }
  painter.drawImage(QPoint(area.left(), area.bottom() + 1 - cap), pattern_, QRect(0, rows - cap, w, cap));
}

}  // namespace wendrake
