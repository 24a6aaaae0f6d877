#include "app/screens/connections/connections_screen.h"

#include <QWidget>

#include "app/screens/power_surface.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

Provider<std::function<QWidget*()>> connectionsScreenProvider(
    "connectionsScreen", [](Ref& ref) -> std::function<QWidget*()> { return ref.read(commandGridScreenProvider); },
    Lifetime::keepAlive);

void pushConnectionsScreen(QWidget* context) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  if (!navigator || !container) return;
  const auto make = container->read(connectionsScreenProvider);
  QWidget* page = make ? make() : nullptr;
  (void)navigator->push(page ? page : new QWidget, QString::fromLatin1(kConnectionsPageName));
}

}  // namespace wendrake
