#pragma once
// A style over the application's own that draws with one palette per set of colours.
// Qt resolves a palette of its own for every widget it builds, each with a cache key
// of its own, and the styles key the pictures they keep in the toolkit's pixmap
// cache (a button's panel, a combo box's frame) by that key. Drawn with the widget's
// own palette, every button of every page ever opened left its pictures behind until
// the cache was full; drawn with the shared palette of the same colours, a page
// opened again finds the pictures its last opening drew.

#include <vector>

#include <QPalette>
#include <QProxyStyle>

namespace wendrake {

class PaletteSharingStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The palettes kept to draw with, most recently used first; the least recently
  // used goes when one more is needed.
  static constexpr int kMaxSharedPalettes = 32;

  // Draws through `base` (the application's style when null), which it owns.
  explicit PaletteSharingStyle(QStyle* base = nullptr);

  // Puts one over the application's style, unless one is in force already; the
  // application owns it from then on.
  static void install();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;

  // The kept palette with the colours of `palette` (which it becomes when none has them).
  const QPalette& shared(const QPalette& palette) const;
  int sharedCount() const { return static_cast<int>(palettes_.size()); }

 private:
  // Runs `draw` with the option's palette swapped for the shared one of its colours.
  template <typename Draw>
  void drawShared(const QStyleOption* option, Draw draw) const;

  mutable std::vector<QPalette> palettes_;
};

}  // namespace wendrake
