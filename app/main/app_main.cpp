// App's entry: the engine calls it once, after the host has registered its plugins.
#include <memory>

#include <QWidget>

#include "app/main/app_startup.h"
#include "app/main/my_app.h"
#include "app/providers/preferences_provider.h"
#include "runtime/async/spawn.h"
#include "runtime/engine/app_entry.h"
#include "runtime/engine/engine.h"
#include "runtime/providers/provider_container.h"

namespace {

// The scope of the whole application: no overrides, alive until the process ends.
wendrake::ProviderContainer& appContainer() {
  static auto* container = new wendrake::ProviderContainer();
  return *container;
}

}  // namespace

extern "C" Q_DECL_EXPORT int wendrake_app_entry(wendrake::Engine* engine) {
  using namespace wendrake;
  if (!engine || !engine->rootView()) return 1;
  installGuardedScope();

  // Shown until the root component is mounted.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("startupPage"));
  engine->mount(page);

  static StartupSequence sequence = appStartupSequence(AppStartupSteps{
      .preferences = []() -> PreferenceStore& { return appPreferences(); },
      .startRoot =
          [engine](std::optional<SavedRoute> route) { engine->mount(new MyApp(std::move(route), appContainer())); },
  });
  spawn(sequence.run(), "start-up");
  return 0;
}
