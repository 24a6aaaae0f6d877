/*
 * Draws small icons as vector shapes in one colour on a 24 by 24 grid that is scaled to the
 * largest centred square in the given rectangle. The painter's state is saved first and restored
 * after the switch, so the caller's pen, brush and transform are unchanged. Each case picks
 * outline or solid drawing through the stroke and fill helpers before it draws, and all its
 * coordinates are grid units.
 */
#include "app/canvas/ui/canvas_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace wendrake {
namespace {

constexpr double kGrid = 24;
// In grid units, so the line grows with the icon: at a side of 48 it is 4 units wide in the
// caller's coordinates.
constexpr double kStroke = 2;

QPolygonF poly(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

}  // namespace

void paintCanvasGlyph(QPainter& painter, CanvasGlyph glyph, const QColor& colour, const QRectF& rect) {
  // An empty rectangle leaves before save(), so no restore() is owed, and a scale of zero is
  // avoided.
  if (rect.width() <= 0 || rect.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(rect.width(), rect.height());
  // Translation comes before scaling because the offset is in the caller's units. For a 48 by 30
  // rectangle at the origin the side is 30, the offset (9, 0) and the scale 1.25.
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / kGrid, side / kGrid);
  QPen pen(colour, kStroke);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  // Both helpers set pen and brush, so a glyph can switch from one to the other without keeping
  // the earlier setting.
  const auto stroke = [&] {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
  };
  const auto fill = [&] {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
  };
  // Cases end in break, not return, so that restore() below is reached. A value without a case
  // draws nothing.
  switch (glyph) {
    case CanvasGlyph::circleFilled:
      fill();
      painter.drawEllipse(QPointF(12, 12), 8, 8);
      break;
    case CanvasGlyph::playCircleFilled: {
      QPainterPath path;
      path.addEllipse(QPointF(12, 12), 10, 10);
      QPainterPath arrow;
      arrow.addPolygon(poly({{10, 8}, {16, 12}, {10, 16}}));
      arrow.closeSubpath();
      fill();
      // The arrow is cut out of the disc rather than painted over it, so the background shows
      // through and no second colour is needed.
      painter.drawPath(path.subtracted(arrow));
      break;
    }
    case CanvasGlyph::pauseCircleOutline:
      stroke();
      // Radius 9 plus half the stroke reaches 10, the same outer size as the filled play disc.
      painter.drawEllipse(QPointF(12, 12), 9, 9);
      painter.drawLine(QPointF(10, 9), QPointF(10, 15));
      painter.drawLine(QPointF(14, 9), QPointF(14, 15));
      break;
    case CanvasGlyph::circleOutline:
      stroke();
      painter.drawEllipse(QPointF(12, 12), 9, 9);
      break;
    case CanvasGlyph::cloudOff: {
      stroke();
      QPainterPath cloud;
      cloud.moveTo(7, 18);
      cloud.lineTo(17.5, 18);
      cloud.cubicTo(21.5, 18, 22, 12, 18, 11);
      cloud.cubicTo(17, 5.5, 9, 5, 7.3, 9.1);
      cloud.cubicTo(2, 9.5, 2, 18, 7, 18);
      painter.drawPath(cloud);
      // The slash comes after the cloud and crosses the whole outline from corner to corner.
      painter.drawLine(QPointF(3, 3), QPointF(21, 21));
      break;
    }
    case CanvasGlyph::bookmarkBorder:
      stroke();
      // drawPolygon joins the last point to the first; shapes that must stay open use
      // drawPolyline.
      painter.drawPolygon(poly({{6, 3.5}, {18, 3.5}, {18, 20.5}, {12, 16}, {6, 20.5}}));
      break;
    case CanvasGlyph::radioUnchecked:
      stroke();
      painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      break;
    case CanvasGlyph::hourglass:
      stroke();
      painter.drawLine(QPointF(6, 3), QPointF(18, 3));
      painter.drawLine(QPointF(6, 21), QPointF(18, 21));
      // The two open funnels meet at (12, 12), which forms the neck.
      painter.drawPolyline(poly({{7, 3}, {7, 6}, {12, 12}, {17, 6}, {17, 3}}));
      painter.drawPolyline(poly({{7, 21}, {7, 18}, {12, 12}, {17, 18}, {17, 21}}));
      break;
    case CanvasGlyph::playArrow:
      fill();
      painter.drawPolygon(poly({{8, 5}, {19, 12}, {8, 19}}));
      break;
    case CanvasGlyph::pause:
      fill();
      // The bars span 6.5 to 10.5 and 13.5 to 17.5, symmetric about the centre line at 12.
      painter.drawRect(QRectF(6.5, 5, 4, 14));
      painter.drawRect(QRectF(13.5, 5, 4, 14));
      break;
    case CanvasGlyph::moreVert:
      fill();
      for (double y : {5.5, 12.0, 18.5}) painter.drawEllipse(QPointF(12, y), 2, 2);
      break;
    case CanvasGlyph::moreHoriz:
      fill();
      for (double x : {5.5, 12.0, 18.5}) painter.drawEllipse(QPointF(x, 12), 2, 2);
      break;
    case CanvasGlyph::openInFull:
      stroke();
      // The corners sit at the outer ends of the diagonals, so the arrows point outward;
      // closeFullscreen puts them at the inner ends.
      painter.drawPolyline(poly({{14, 4}, {20, 4}, {20, 10}}));
      painter.drawPolyline(poly({{10, 20}, {4, 20}, {4, 14}}));
      painter.drawLine(QPointF(20, 4), QPointF(13.5, 10.5));
      painter.drawLine(QPointF(4, 20), QPointF(10.5, 13.5));
      break;
    case CanvasGlyph::hub:
      stroke();
      painter.drawEllipse(QPointF(12, 12), 3, 3);
      painter.drawEllipse(QPointF(12, 3.5), 1.5, 1.5);
      painter.drawEllipse(QPointF(4.5, 18), 1.5, 1.5);
      painter.drawEllipse(QPointF(19.5, 18), 1.5, 1.5);
      // The spokes run from rim to rim: y 5 is the lower edge of the top node and y 9 the upper
      // edge of the centre circle, so no line enters a ring.
      painter.drawLine(QPointF(12, 5), QPointF(12, 9));
      painter.drawLine(QPointF(6, 17), QPointF(9.5, 14));
      painter.drawLine(QPointF(18, 17), QPointF(14.5, 14));
      break;
    case CanvasGlyph::closeFullscreen:
      stroke();
      painter.drawPolyline(poly({{14, 4}, {14, 10}, {20, 10}}));
      painter.drawPolyline(poly({{10, 20}, {10, 14}, {4, 14}}));
      painter.drawLine(QPointF(14, 10), QPointF(20.5, 3.5));
      painter.drawLine(QPointF(10, 14), QPointF(3.5, 20.5));
      break;
    case CanvasGlyph::close:
      stroke();
      painter.drawLine(QPointF(6, 6), QPointF(18, 18));
      painter.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case CanvasGlyph::addBox:
      stroke();
      painter.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
      painter.drawLine(QPointF(12, 8), QPointF(12, 16));
      painter.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
    case CanvasGlyph::edit:
      stroke();
      painter.drawPolygon(poly({{4, 20}, {8, 20}, {19, 9}, {15, 5}, {4, 16}}));
      painter.drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
      break;
    case CanvasGlyph::warning:
      stroke();
      painter.drawPolygon(poly({{12, 3.5}, {21.5, 20}, {2.5, 20}}));
      painter.drawLine(QPointF(12, 10), QPointF(12, 14.5));
      // With the round cap a single point becomes a dot as wide as the stroke.
      painter.drawPoint(QPointF(12, 17.5));
      break;
    case CanvasGlyph::myLocation:
      stroke();
      painter.drawEllipse(QPointF(12, 12), 7, 7);
      painter.drawLine(QPointF(12, 2), QPointF(12, 5));
      painter.drawLine(QPointF(12, 19), QPointF(12, 22));
      painter.drawLine(QPointF(2, 12), QPointF(5, 12));
      painter.drawLine(QPointF(19, 12), QPointF(22, 12));
      // The switch to fill comes after the ring and ticks, which would otherwise lose their pen
      // and vanish or turn solid.
      fill();
      painter.drawEllipse(QPointF(12, 12), 3, 3);
      break;
    case CanvasGlyph::expandMore:
      stroke();
      painter.drawPolyline(poly({{6, 9}, {12, 15}, {18, 9}}));
      break;
    case CanvasGlyph::arrowDropDown:
      fill();
      painter.drawPolygon(poly({{7, 10}, {17, 10}, {12, 15}}));
      break;
  }
  painter.restore();
}

}  // namespace wendrake
