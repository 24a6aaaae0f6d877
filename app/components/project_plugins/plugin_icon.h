#pragma once
// The symbols of plugin decorations and actions: our own outlined drawings, in any
// colour and size, on the same 24-unit grid as the application's glyphs.

#include <QColor>
#include <QPixmap>

class QPainter;
class QRectF;

namespace wendrake {

enum class PluginIcon {
  article,
  checkCircle,
  warningRounded,
  errorOutline,
  infoOutline,
  list,
  play,
  refresh,
  description,
  folder,
  sell,
  schedule,
  help,
  extension,
  moreHoriz,
  tune,
  close,
};

void paintPluginIcon(QPainter& painter, PluginIcon icon, const QColor& color, const QRectF& rect);
QPixmap pluginIconPixmap(PluginIcon icon, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);

}  // namespace wendrake
