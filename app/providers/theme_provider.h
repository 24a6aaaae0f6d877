#pragma once
// The theme in force: dark or light from the settings, with the current accent.
// Screens watch it and hand its colours to their components, so every text colour
// follows a theme change at run time.

#include "app/theme/app_theme.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern Provider<ThemeData> appThemeProvider;

}  // namespace wendrake
