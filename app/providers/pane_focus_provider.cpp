#include "app/providers/pane_focus_provider.h"

#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<PaneFocusNotifier> paneFocusProvider(
    "paneFocusProvider", [](Ref&) { return std::make_unique<PaneFocusNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
