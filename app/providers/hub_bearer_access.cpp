#include "app/providers/hub_bearer_access.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

HubBearerAccess hubBearerAccess(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return HubBearerAccess{
      .hubUrl = [c] { return c->read(hubUrlProvider); },
      .auth = [c]() -> AuthNotifier& { return c->read(authProvider); },
  };
}

QCoro::Task<std::optional<Json>> hubBearerRequestJson(ProviderContainer& container, HubBearerRequest request) {
  return hubBearerRequestJson(hubBearerAccess(container), std::move(request));
}

}  // namespace wendrake
