/*
 * Gives holders two ways to send authenticated hub requests. hubBearerRequestJson passes closures
 * that read the address and the sign-in when called, while signedInHub takes a snapshot of both
 * from which callers build requests themselves. A snapshot does not follow a later sign-in or
 * address change, so it is best taken anew for each piece of work.
 */
#include "app/providers/hub_bearer_access.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "runtime/net/http_client.h"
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

// Address and path are joined as they stand, with no slash put between them.
HttpRequest SignedInHub::request(QByteArray method, const QString& path, Millis timeout, QString usageTag) const {
  return HttpRequest{.method = std::move(method),
                     .url = QUrl(base + path),
                     .bearerToken = token,
                     .connectTimeout = timeout,
                     .responseTimeout = timeout,
                     .usageTag = std::move(usageTag)};
}

std::optional<SignedInHub> signedInHub(ProviderContainer& container) {
  const AuthState& auth = container.state(authProvider);
  // Both are checked because the status alone does not show that a token is held.
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) return std::nullopt;
  return SignedInHub{.base = hubHttpBase(container.read(hubUrlProvider)), .token = auth.token()};
}

}  // namespace wendrake
