/*
 * Copies the dialog, sheet and snack bar values of a theme into the flat struct that the overlays
 * use. The result is a snapshot, so it has to be built again when the theme changes.
 */
#include "app/theme/theme_overlay_look.h"

#include "app/theme/app_theme.h"
#include "runtime/ui/overlay_look.h"

namespace wendrake {

OverlayLook overlayLookFor(const ThemeData& theme) {
  OverlayLook look;
  look.dialogBackground = theme.dialog.background;
  look.dialogBorder = theme.dialog.border.color;
  // A title style may leave its colour unset; the general text colour then stands in, as for the
  // snack bar text below.
  look.dialogText = theme.dialog.title.color.value_or(theme.colors.onSurface);
  look.dialogRadius = theme.dialog.radius;
  look.sheetBackground = theme.bottomSheet.background;
  look.sheetText = theme.colors.onSurface;
  look.sheetTopRadius = theme.bottomSheet.topRadius;
  look.snackBarBackground = theme.snackBar.background;
  look.snackBarBorder = theme.snackBar.border.color;
  look.snackBarText = theme.snackBar.text.color.value_or(theme.colors.onSurface);
  look.snackBarAction = theme.snackBar.action;
  look.snackBarRadius = theme.snackBar.radius;
  return look;
}

}  // namespace wendrake
