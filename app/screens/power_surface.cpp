/*
 * Opens a page on the navigator of the given widget; the page is made by a factory read from a
 * provider, so the provider decides which widget is shown.
 */
#include "app/screens/power_surface.h"

#include <QWidget>

#include "app/screens/command_grid/command_grid_screen.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

// Holds a factory and not a page, so each call makes a new CommandGridScreen.
Provider<std::function<QWidget*()>> commandGridScreenProvider(
    "commandGridScreen", [](Ref&) -> std::function<QWidget*()> { return [] { return new CommandGridScreen; }; },
    Lifetime::keepAlive);

Future<QVariant> openPanePowerSurface(QWidget* context) {
  Telemetry::instance().info(QStringLiteral("work.nav"), QStringLiteral("power_surface.open"));
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  if (!navigator || !container) {
    // Returns a future that is already complete, with an empty value, so a caller waiting on it is
    // not left hanging.
    Completer<QVariant> none;
    none.complete(QVariant());
    return none.future();
  }
  const auto make = container->read(commandGridScreenProvider);
  QWidget* page = make ? make() : nullptr;
  return navigator->push(page ? page : new QWidget, QString::fromLatin1(kPowerSurfacePageName));
}

}  // namespace wendrake
