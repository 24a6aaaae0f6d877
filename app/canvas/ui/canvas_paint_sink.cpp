#include "app/canvas/ui/canvas_paint_sink.h"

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

}  // namespace wendrake
