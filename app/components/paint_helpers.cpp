/*
 * Draws simple shapes, each call setting the render hint, pen and brush it needs without restoring
 * the earlier ones.
 */
#include "app/components/paint_helpers.h"

#include <QPainter>
#include <QPen>

namespace wendrake {

void paintHairlineBox(QPainter& p, const QRectF& box, const QColor& line, const QBrush& fill, double radius) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(line.isValid() ? QPen(line, 1) : QPen(Qt::NoPen));
  p.setBrush(fill);
  // A box from 0 to 10 is stroked along 0.5 to 9.5, so its line covers the pixel from 0 to 1. The
  // inset applies without a line too.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void paintHairlinePill(QPainter& p, const QRectF& box, const QColor& line, const QBrush& fill) {
  paintHairlineBox(p, box, line, fill, box.height() / 2);
}

void paintRoundedFill(QPainter& p, const QRectF& box, const QBrush& fill, double radius) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, radius, radius);
}

void paintDisc(QPainter& p, const QRectF& box, const QBrush& fill) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(box);
}

void paintDisc(QPainter& p, const QPointF& centre, double radius, const QBrush& fill) {
  // Centre (10, 10) with radius 3 becomes a 6 px square at (7, 7).
  paintDisc(p, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), fill);
}

void paintBusyRing(QPainter& p, const QRectF& box, const QColor& colour, double width) {
  p.setRenderHint(QPainter::Antialiasing);
  // The line is centred on the ellipse in the box, so half its width falls outside; callers inset
  // the box to stay within bounds.
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Angles in sixteenths of a degree, counted anticlockwise from three o'clock.
  p.drawArc(box, 90 * 16, -270 * 16);
}

}  // namespace wendrake
