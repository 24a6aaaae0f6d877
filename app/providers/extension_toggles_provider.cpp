#include "app/providers/extension_toggles_provider.h"

#include "app/services/extensions/extension_toggles.h"

namespace wendrake {

NotifierProvider<ExtensionTogglesNotifier> extensionTogglesProvider(
    "extensionToggles", [](Ref&) { return std::make_unique<ExtensionTogglesNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
