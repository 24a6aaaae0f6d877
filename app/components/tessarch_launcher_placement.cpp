/*
 * Computes the launcher's distance from the window's bottom edge as a floor, a ceiling and a saved
 * value held between them. The functions keep no state; a drag's wished bottom is unclamped until
 * it passes through resolveLauncherBottom.
 */
#include "app/components/tessarch_launcher_placement.h"

#include <algorithm>

namespace wendrake {

double launcherFloorBottom(const LauncherWindowMetrics& window, const LauncherKeepout& keepout,
                           TessarchButtonPosition side) {
  const double keyboard = window.keyboardInset > 0 ? window.keyboardInset + kLauncherKeyboardGap : 0;
  // The larger inset wins; they are not added. With a safe area of 34 and a keyboard of 300, base
  // is 316, so the floor is 384 on the right and 324 on the left.
  const double base = std::max(window.safeBottom, keyboard);
  const double floor = base + (side == TessarchButtonPosition::right ? kLauncherRightLift : kLauncherMargin);
  // A screen's buttons along the bottom edge: the launcher sits a margin above them.
  return keepout.bottom > 0 ? std::max(floor, keepout.bottom + kLauncherMargin) : floor;
}

double launcherCeilingBottom(const LauncherWindowMetrics& window, const LauncherKeepout& keepout) {
  const double top = keepout.top > 0 ? keepout.top : window.safeTop;
  return window.height - top - kLauncherSize - kLauncherMargin;
}

double resolveLauncherBottom(std::optional<double> savedBottom, const LauncherWindowMetrics& window,
                             const LauncherKeepout& keepout, TessarchButtonPosition side) {
  const double floor = launcherFloorBottom(window, keepout, side);
  const double ceiling = launcherCeilingBottom(window, keepout);
  // std::clamp is undefined when its lower bound exceeds the upper, so a window too short for both
  // limits must return first.
  if (!savedBottom || ceiling <= floor) return floor;
  return std::clamp(*savedBottom, floor, ceiling);
}

TessarchButtonPosition launcherSideForPointer(double pointerX, double windowWidth) {
  return pointerX >= windowWidth / 2 ? TessarchButtonPosition::right : TessarchButtonPosition::left;
}

double launcherWishedBottom(double pointerY, double windowHeight) {
  // Subtracting half the size centres the launcher on the pointer.
  return windowHeight - pointerY - kLauncherSize / 2;
}

}  // namespace wendrake
