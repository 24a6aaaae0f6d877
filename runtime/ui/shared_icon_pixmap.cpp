/*
 * Looks an icon pixmap up by family, number, colour, logical size and pixel ratio, and runs the
 * caller's `make` on a miss. sharedIconPixmap sends its requests to one function-local table,
 * built on the first call.
 */
#include "runtime/ui/shared_icon_pixmap.h"

#include <QColor>
#include <QHash>

namespace wendrake {
namespace {

struct Key {
  IconSet set;
  int icon;
  QRgb color;
  int logicalSize;
  qint64 milliRatio;
  bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0) {
  return qHashMulti(seed, static_cast<int>(key.set), key.icon, key.color, key.logicalSize, key.milliRatio);
}

}  // namespace

struct SharedIconPixmaps::Made {
  qsizetype most;
  QHash<Key, QPixmap> pixmaps;
};

SharedIconPixmaps::SharedIconPixmaps(qsizetype most) : made_(std::make_unique<Made>(Made{most, {}})) {}

SharedIconPixmaps::~SharedIconPixmaps() = default;

qsizetype SharedIconPixmaps::size() const { return made_->pixmaps.size(); }

QPixmap SharedIconPixmaps::get(IconSet set, int icon, const QColor& color, int logicalSize, qreal devicePixelRatio,
                               const std::function<QPixmap()>& make) {
  // The ratio is keyed in whole thousandths: 1.25 and 1.2500001 both become 1250 and find the same
  // entry.
  const Key key{set, icon, color.rgba(), logicalSize, qRound64(devicePixelRatio * 1000)};
  QHash<Key, QPixmap>& pixmaps = made_->pixmaps;
  if (const auto it = pixmaps.constFind(key); it != pixmaps.constEnd()) return *it;
  // Only the table's references go; QPixmap shares its data implicitly, so copies already handed
  // out stay valid.
  if (pixmaps.size() >= made_->most) pixmaps.clear();
  QPixmap pixmap = make();
  pixmaps.insert(key, pixmap);
  return pixmap;
}

QPixmap sharedIconPixmap(IconSet set, int icon, const QColor& color, int logicalSize, qreal devicePixelRatio,
                         const std::function<QPixmap()>& make) {
  static SharedIconPixmaps table(512);
  return table.get(set, icon, color, logicalSize, devicePixelRatio, make);
}

}  // namespace wendrake
