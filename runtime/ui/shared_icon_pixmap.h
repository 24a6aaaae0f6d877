#pragma once

// One pixmap an icon. The toolkit's pixmap cache files each icon pixmap it draws
// under that pixmap's identity, so screens that made their icons anew each time
// they opened added a copy there every time, until the cache was full (10 MB);
// handing out the same pixmap keeps one entry an icon.

#include <QPixmap>
#include <QtGlobal>
#include <functional>
#include <memory>

class QColor;

namespace wendrake {

// Which family an icon's number belongs to.
enum class IconSet : quint8 { icons, glyph, plugin, search };

class SharedIconPixmaps {
 public:
  // At most `most` icons are held; a full table is emptied, so a colour that
  // animates cannot grow it without bound.
  explicit SharedIconPixmaps(qsizetype most);
  ~SharedIconPixmaps();

  // The held pixmap of the icon, made by `make` the first time it is asked for.
  QPixmap get(IconSet set, int icon, const QColor& color, int logicalSize, qreal devicePixelRatio,
              const std::function<QPixmap()>& make);
  qsizetype size() const;

 private:
  struct Made;
  std::unique_ptr<Made> made_;
};

// The application's one table. Colours a theme offers and sizes the screens use
// are few; 512 holds them all.
QPixmap sharedIconPixmap(IconSet set, int icon, const QColor& color, int logicalSize, qreal devicePixelRatio,
                         const std::function<QPixmap()>& make);

}  // namespace wendrake
