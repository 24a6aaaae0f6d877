// App's entry: the engine calls it once, after the host has registered its plugins.
#include <memory>

#include <QCoreApplication>
#include <QWidget>

#include "app/main/app_open_hooks.h"
#include "app/main/app_startup.h"
#include "app/main/my_app.h"
#include "app/providers/open_location_provider.h"
#include "app/components/project_plugins/plugin_terminal_chips.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/providers/snippet_picker_provider.h"
#include "app/screens/settings/extensions_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/snippets/snippets_screen.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/services/navigation/address_bar.h"
#include "app/providers/asr_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/deep_link/deep_link_service.h"
#include "runtime/async/spawn.h"
#include "runtime/engine/app_entry.h"
#include "runtime/engine/engine.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

RouteApplyHooks appRouteApplyHooks() {
  RouteApplyHooks hooks = neutralRouteApplyHooks();
  hooks.openPane = &openPaneThroughRouter;
  return hooks;
}

OpenLocationHooks appOpenLocationHooks() {
  OpenLocationHooks hooks = neutralOpenLocationHooks();
  hooks.openPane = &openPaneInContextThroughRouter;
  hooks.settingsPage = [] { return new SettingsScreen(true); };
  return hooks;
}

}  // namespace wendrake

namespace {

// A plugin chip's menu opens the extensions page on its plugin.
std::function<QWidget*(std::optional<QString>)> appExtensionsScreen() {
  return [](std::optional<QString> pluginId) -> QWidget* { return new wendrake::ExtensionsScreen(std::move(pluginId)); };
}

// The scope of the whole application, alive until the process ends. It hands over
// the engine's channels, which App cannot reach otherwise, and the opening hooks.
wendrake::ProviderContainer& appContainer(wendrake::Engine* engine) {
  using namespace wendrake;
  static auto* container = new ProviderContainer({
      overrideWithValue(platformChannelsProvider,
                        PlatformChannels{.messenger = &engine->messenger(), .registry = &engine->registry()}),
      overrideWithValue(routeApplyHooksProvider, appRouteApplyHooks()),
      overrideWithValue(openLocationHooksProvider, appOpenLocationHooks()),
      overrideWithValue(snippetPickerProvider, snippetPickerSeam()),
      overrideWithValue(extensionsScreenProvider, appExtensionsScreen()),
  });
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

  // Before anything is written: the application's folders and files are its user's
  // alone, also those an older version left readable by others.
  AppFolders::closeOwnFoldersToOthers();
  ProviderContainer& container = appContainer(engine);
  // The desktop host has no platform channel for links: a link given on the command
  // line stands in for the one that launched the app.
  DeepLinkService::setCommandLineLink(DeepLinkService::firstLinkArgument(QCoreApplication::arguments()));
  installDefaultAsrEndpoints();

  static StartupSequence sequence = appStartupSequence(AppStartupSteps{
      .preferences = []() -> PreferenceStore& { return appPreferences(); },
      .messenger = &engine->messenger(),
      .registry = &engine->registry(),
      .secureStore = [&container] { return container.read(secureStoreBridgeProvider); },
      .startRoot =
          [engine, &container](std::optional<SavedRoute> route) { engine->mount(new MyApp(std::move(route), container)); },
  });
  spawn(sequence.run(), "start-up");
  return 0;
}
