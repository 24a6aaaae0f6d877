#include "app/providers/theme_provider.h"

#include "runtime/providers/provider_container.h"

#include "app/providers/settings_provider.h"

namespace wendrake {

Provider<ThemeData> appThemeProvider("appTheme", [](Ref& ref) {
  // The accent lives in the design colours; watching the whole record rebuilds the
  // theme after an accent change too.
  return ref.watch(settingsProvider).darkMode ? AppTheme::dark() : AppTheme::light();
});

}  // namespace wendrake
