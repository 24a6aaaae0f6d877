#include "runtime/ui/palette_sharing_style.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>

namespace wendrake {

PaletteSharingStyle::PaletteSharingStyle(QStyle* base) : QProxyStyle(base) {}

void PaletteSharingStyle::install() {
  if (qobject_cast<PaletteSharingStyle*>(QApplication::style())) return;
  // A style made afresh by its name, not the application's: handing that one over
  // would leave the application deleting it a second time.
  QApplication::setStyle(new PaletteSharingStyle(QStyleFactory::create(QApplication::style()->name())));
}

const QPalette& PaletteSharingStyle::shared(const QPalette& palette) const {
  auto it = palettes_.begin();
  // A palette compares equal when every brush does, whatever the cache key.
  while (it != palettes_.end() && !(it->isCopyOf(palette) || *it == palette)) ++it;
  if (it == palettes_.end()) {
    if (static_cast<int>(palettes_.size()) >= kMaxSharedPalettes) palettes_.pop_back();
    palettes_.insert(palettes_.begin(), palette);
  } else if (it != palettes_.begin()) {
    std::rotate(palettes_.begin(), it, it + 1);
  }
  return palettes_.front();
}

template <typename Draw>
void PaletteSharingStyle::drawShared(const QStyleOption* option, Draw draw) const {
  if (!option) {
    draw(option);
    return;
  }
  const QPalette& kept = shared(option->palette);
  if (kept.cacheKey() == option->palette.cacheKey()) {
    draw(option);
    return;
  }
  // The option is the caller's, built for this call; it gets its own palette back
  // before the call returns. The colour group in use is the option's, not the kept one's.
  auto* mutableOption = const_cast<QStyleOption*>(option);
  const QPalette own = std::exchange(mutableOption->palette, kept);
  mutableOption->palette.setCurrentColorGroup(own.currentColorGroup());
  draw(option);
  mutableOption->palette = own;
}

void PaletteSharingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const {
  drawShared(option, [&](const QStyleOption* o) { QProxyStyle::drawPrimitive(element, o, painter, widget); });
}

void PaletteSharingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
  drawShared(option, [&](const QStyleOption* o) { QProxyStyle::drawControl(element, o, painter, widget); });
}

void PaletteSharingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
  drawShared(option, [&](const QStyleOption* o) {
    QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(o), painter, widget);
  });
}

}  // namespace wendrake
