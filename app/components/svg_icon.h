#pragma once

// Shared drawing for the app's stroke-drawn SVG icons (glyphs, plugin icons):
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

// Which set an icon's number belongs to.
enum class IconSet : quint8 { glyph, plugin, search };

// The one pixmap of an icon, made by `make` the first time it is asked for. The
// toolkit's pixmap cache files each icon pixmap it draws under that pixmap's
// identity, so screens that made their icons anew each time they opened added a
// copy there every time, until the cache was full (10 MB); handing out the same
// pixmap keeps one entry an icon.
QPixmap sharedIconPixmap(IconSet set, int icon, const QColor& color, int logicalSize, qreal devicePixelRatio,
                         const std::function<QPixmap()>& make);

}  // namespace wendrake
