#include "app/providers/current_pane_set_provider.h"

#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<CurrentPaneSetNotifier> currentPaneSetProvider(
    "currentPaneSetProvider", [](Ref&) { return std::make_unique<CurrentPaneSetNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
