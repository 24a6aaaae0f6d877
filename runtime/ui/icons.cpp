/*
 * Turns an icon name, colour and size into a pixmap. pixmap() hands the drawing step as a callback
 * to sharedIconPixmap(); when run, it fetches the SVG bytes from a table filled from Qt resources
 * on first use, checks them and paints them. icon() is built from two such pixmaps.
 */
#include "runtime/ui/icons.h"

#include <QFile>
#include <QHash>
#include <QSvgRenderer>

#include "runtime/ui/shared_icon_pixmap.h"
#include "runtime/ui/svg_icon.h"

namespace wendrake {
namespace {

QByteArray sourceOf(IconName name) {
  // Keyed by name alone, because the bytes are the same for every colour and size. All calls share
  // the table without a lock, so keep drawing on the GUI thread, where QPixmap belongs too.
  static QHash<int, QByteArray> cache;
  auto it = cache.find(static_cast<int>(name));
  if (it != cache.end()) return *it;
  QFile file(Icons::resourcePath(name));
  // A file that fails to open is stored as an empty array, so it is tried once and later calls get
  // the same empty result.
  QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  cache.insert(static_cast<int>(name), svg);
  return svg;
}

QPixmap drawIcon(IconName name, const QColor& color, int logicalSize, qreal devicePixelRatio) {
  const QByteArray svg = sourceOf(name);
  // Missing and unparsable files both end here as a null pixmap, before any painting starts.
  if (svg.isEmpty() || !QSvgRenderer(svg).isValid()) return {};
  return svgIconPixmap(logicalSize, devicePixelRatio,
                       [&](QPainter& painter, const QRectF& rect) { paintSvgIcon(painter, svg, color, rect); });
}

}  // namespace

QString Icons::resourcePath(IconName name) {
  // With no default label, compilers can warn about an enumerator that lacks a case, so leave it
  // out when adding icons.
  switch (name) {
    case IconName::storageBox:
      return QStringLiteral(":/wendrake/icons/storage_box.svg");
    case IconName::folderOpen:
      return QStringLiteral(":/wendrake/icons/folder_open.svg");
    case IconName::bolt:
      return QStringLiteral(":/wendrake/icons/bolt.svg");
    case IconName::gear:
      return QStringLiteral(":/wendrake/icons/gear.svg");
    case IconName::phone:
      return QStringLiteral(":/wendrake/icons/phone.svg");
    case IconName::tethering:
      return QStringLiteral(":/wendrake/icons/tethering.svg");
    case IconName::hub:
      return QStringLiteral(":/wendrake/icons/hub.svg");
    case IconName::memoryChip:
      return QStringLiteral(":/wendrake/icons/memory_chip.svg");
    case IconName::link:
      return QStringLiteral(":/wendrake/icons/link.svg");
    case IconName::terminal:
      return QStringLiteral(":/wendrake/icons/terminal.svg");
    case IconName::tiledLayout:
      return QStringLiteral(":/wendrake/icons/tiled_layout.svg");
    case IconName::tab:
      return QStringLiteral(":/wendrake/icons/tab.svg");
    case IconName::article:
      return QStringLiteral(":/wendrake/icons/article.svg");
    case IconName::unfold:
      return QStringLiteral(":/wendrake/icons/unfold.svg");
    case IconName::systemUpdate:
      return QStringLiteral(":/wendrake/icons/system_update.svg");
    case IconName::heartMonitor:
      return QStringLiteral(":/wendrake/icons/heart_monitor.svg");
    case IconName::cloudUpload:
      return QStringLiteral(":/wendrake/icons/cloud_upload.svg");
    case IconName::close:
      return QStringLiteral(":/wendrake/icons/close.svg");
    case IconName::filterOff:
      return QStringLiteral(":/wendrake/icons/filter_off.svg");
  }
  // Reached only by a value outside the enumeration; the null path then fails to open in
  // sourceOf().
  return {};
}

QPixmap Icons::pixmap(IconName name, const QColor& color, int logicalSize, qreal devicePixelRatio) {
  // The callback refers to this call's arguments, so it must not be kept after the call returns.
  return sharedIconPixmap(IconSet::icons, static_cast<int>(name), color, logicalSize, devicePixelRatio,
                          [&] { return drawIcon(name, color, logicalSize, devicePixelRatio); });
}

QIcon Icons::icon(IconName name, const QColor& color, int logicalSize) {
  QIcon icon;
  // Two densities let QIcon pick a match for the screen, so a 2x display need not enlarge the 1x
  // drawing.
  icon.addPixmap(pixmap(name, color, logicalSize, 1.0));
  icon.addPixmap(pixmap(name, color, logicalSize, 2.0));
  return icon;
}

}  // namespace wendrake
