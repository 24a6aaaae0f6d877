/*
 * Renders SVG icons in a chosen colour and prepares the square, transparent pixmaps that a paint
 * callback fills.
 */
#include "runtime/ui/svg_icon.h"

#include <QColor>
#include <QPainter>
#include <QSvgRenderer>

namespace wendrake {

void paintSvgIcon(QPainter& painter, QByteArray svg, const QColor& color, const QRectF& rect) {
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Multiplied in, so a half-transparent colour on a painter already at 0.5 draws at about 0.25.
  painter.setOpacity(painter.opacity() * color.alphaF());
  renderer.render(&painter, rect);
  painter.restore();
}

QPixmap svgIconPixmap(int logicalSize, qreal devicePixelRatio,
                      const std::function<void(QPainter&, const QRectF&)>& paint) {
  if (logicalSize <= 0) return {};
  // An 18-pixel icon at ratio 1.5 gets 27 device pixels; the ratio is set only after painting, so
  // `paint` works in device pixels.
  const int device = qMax(1, qRound(logicalSize * devicePixelRatio));
  QPixmap out(device, device);
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    paint(painter, QRectF(0, 0, device, device));
  }
  out.setDevicePixelRatio(devicePixelRatio);
  return out;
}

}  // namespace wendrake
