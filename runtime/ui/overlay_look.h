#pragma once
// The colours and corner radii that dialogs, bottom sheets and snack bars are drawn
// with. The application sets the look of the theme in force whenever it builds its
// theme; every overlay host reads it at paint time and repaints when it changes.
// Until then the overlays use the dark look.

#include <QColor>
#include <functional>

namespace wendrake {

class Subscription;

struct OverlayLook {
  QColor dialogBackground{0x1A, 0x1A, 0x21};
  QColor dialogBorder{0x34, 0x33, 0x3B};
  QColor dialogText{0xF1, 0xF4, 0xEF};
  double dialogRadius = 6;

  QColor sheetBackground{0x1B, 0x1D, 0x24};
  QColor sheetText{0xF1, 0xF4, 0xEF};
  double sheetTopRadius = 6;  // the bottom corners are square

  QColor snackBarBackground{0x1A, 0x1A, 0x21};
  QColor snackBarBorder{0x41, 0x40, 0x48};
  QColor snackBarText{0xF1, 0xF4, 0xEF};
  QColor snackBarAction{0x00, 0xC0, 0xD1};
  double snackBarRadius = 4;

  bool operator==(const OverlayLook&) const = default;

  // The look in force, process-wide.
  static const OverlayLook& current();
  // Replaces it; listeners hear of it only when it differs.
  static void setCurrent(const OverlayLook& look);
  [[nodiscard]] static Subscription listen(std::function<void()> onChange);
};

}  // namespace wendrake
