#include "app/providers/session_service_provider.h"

#include "app/services/session/session_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<SessionServiceNotifier> sessionServiceProvider(
    "sessionServiceProvider",
    [](Ref& ref) { return std::make_unique<SessionServiceNotifier>(ref.container()); }, Lifetime::keepAlive);

}  // namespace wendrake
