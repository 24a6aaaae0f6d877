#pragma once
// Where the assistant's floating launcher (52 × 52, 8 from a side) sits: its distance
// from the bottom edge, kept above the system's bottom area, the keyboard and the
// bottom keep-out (a screen's buttons along the bottom edge) and
// below the top keep-out, from the user's saved position.

#include <optional>

#include "app/models/app_settings.h"
#include "app/providers/launcher_keepout_provider.h"

namespace wendrake {

inline constexpr double kLauncherSize = 52;
inline constexpr double kLauncherMargin = 8;
inline constexpr double kLauncherRightLift = 68;
inline constexpr double kLauncherKeyboardGap = 16;

struct LauncherWindowMetrics {
  double height = 0;
  double safeTop = 0;
  double safeBottom = 0;
  double keyboardInset = 0;
};

double launcherFloorBottom(const LauncherWindowMetrics& window, const LauncherKeepout& keepout,
                           TessarchButtonPosition side);
double launcherCeilingBottom(const LauncherWindowMetrics& window, const LauncherKeepout& keepout);
// The floor without a saved bottom or when the ceiling is not above the floor; else
// the saved bottom clamped between them.
double resolveLauncherBottom(std::optional<double> savedBottom, const LauncherWindowMetrics& window,
                             const LauncherKeepout& keepout, TessarchButtonPosition side);
// While dragging: the side under the pointer and the bottom it asks for.
TessarchButtonPosition launcherSideForPointer(double pointerX, double windowWidth);
double launcherWishedBottom(double pointerY, double windowHeight);

}  // namespace wendrake
