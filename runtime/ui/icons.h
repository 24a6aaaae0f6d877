#pragma once
// The application's own icon set: outlined SVGs drawn in any colour and size.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace wendrake {

enum class IconName {
  storageBox,
  folderOpen,
  bolt,
  gear,
  phone,
  tethering,
  hub,
  memoryChip,
  link,
  terminal,
  tiledLayout,
  tab,
  article,
  unfold,
  systemUpdate,
  heartMonitor,
  cloudUpload,
  close,
  filterOff,
};

class Icons {
 public:
  // The icon drawn in `color` at `logicalSize`, sharp at `devicePixelRatio`.
  // An unknown name or a broken file gives an empty pixmap, never a crash.
  static QPixmap pixmap(IconName name, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);
  static QIcon icon(IconName name, const QColor& color, int logicalSize = 24);
  static QString resourcePath(IconName name);
};

}  // namespace wendrake
