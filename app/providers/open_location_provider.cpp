#include "app/providers/open_location_provider.h"

#include <QWidget>

#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

QCoro::Task<bool> openWendrakeLocation(QWidget* context, WendrakeLocation location) {
  if (!opensFromAnywhere(location)) co_return false;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  if (!container) co_return false;
  // Copied: the hooks may be rebuilt while this waits.
  OpenLocationHooks hooks = container->read(openLocationHooksProvider);
  co_return co_await openLocationWithHooks(context, std::move(location), std::move(hooks));
}

}  // namespace wendrake
