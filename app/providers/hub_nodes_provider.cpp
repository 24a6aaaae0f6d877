/*
 * Fetches the hub's node list through the shared bearer request and turns failures into an empty
 * list. The provider watches the sign-in and the hub address, the latter only to be rebuilt when
 * it changes, since the request reads the address itself. Each build has its own live flag,
 * cleared on disposal, which keeps a fetch that starts late from using the container.
 */
#include "app/providers/hub_nodes_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/providers/hub_bearer_access.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

constexpr Millis kHubNodesTimeout{4'000};

// The flag is tested before the container is touched; after the wait this function uses only the
// answer.
QCoro::Task<std::vector<HubNode>> fetchHubNodes(ProviderContainer* container, std::shared_ptr<bool> live) {
  if (!*live) co_return std::vector<HubNode>{};
  HubBearerRequest request;
  request.path = QStringLiteral("/nodes");
  request.timeout = kHubNodesTimeout;
  request.logName = QStringLiteral("HubNodes");
  request.failedText = QStringLiteral("Hub nodes request failed ");
  request.errorText = QStringLiteral("Hub nodes request error ");
  std::optional<Json> answer;
  try {
    auto asking = hubBearerRequestJson(*container, std::move(request));
    answer = co_await std::move(asking);
  } catch (const std::exception&) {
    // A failed token refresh: the list is simply empty.
  }
  if (!answer) co_return std::vector<HubNode>{};
  co_return parseHubNodes(*answer);
}

}  // namespace

NotifierProvider<AsyncNotifier<std::vector<HubNode>>> hubNodesProvider =
    makeAsyncProvider<std::vector<HubNode>>("hubNodesProvider", [](Ref& ref) {
      const AuthState& auth = ref.watch(authProvider);
      (void)ref.watch(hubUrlProvider);
      using Build = AsyncNotifier<std::vector<HubNode>>::Build;
      // Only a session with neither a token nor the authenticated status skips the request; either
      // one alone is enough to ask.
      if (!auth.hasAccessToken() && auth.status != AuthStatus::authenticated) {
        return Build([]() -> QCoro::Task<std::vector<HubNode>> { co_return std::vector<HubNode>{}; });
      }
      ProviderContainer* container = &ref.container();
      auto live = std::make_shared<bool>(true);
      ref.onDispose([live] { *live = false; });
      return Build([container, live] { return fetchHubNodes(container, live); });
    });

}  // namespace wendrake
