#pragma once

// Drawing for stroke-drawn SVG icons (the icon set, glyphs, plugin icons):
// recolour "currentColor", render into a rect, or render into a crisp pixmap.

#include <QByteArray>
#include <QPixmap>
#include <QRectF>
#include <QtGlobal>
#include <functional>

class QColor;
class QPainter;

namespace wendrake {

// Paints `svg` with every "currentColor" replaced by `color`; the colour's alpha
// becomes painter opacity because SVG strokes ignore it.
void paintSvgIcon(QPainter& painter, QByteArray svg, const QColor& color, const QRectF& rect);

// A transparent square pixmap of `logicalSize` at `devicePixelRatio`, filled by `paint`.
QPixmap svgIconPixmap(int logicalSize, qreal devicePixelRatio,
                      const std::function<void(QPainter&, const QRectF&)>& paint);

}  // namespace wendrake
