#pragma once
// The hub's bearer-authenticated requests for holders that read the container: the
// address from hubUrlProvider and the sign-in from authProvider.

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/services/hub/hub_bearer_request.h"

namespace wendrake {

class ProviderContainer;
struct HttpRequest;

HubBearerAccess hubBearerAccess(ProviderContainer& container);
QCoro::Task<std::optional<Json>> hubBearerRequestJson(ProviderContainer& container, HubBearerRequest request);

// The signed-in hub for holders that send the account's requests themselves and
// read the answers' status: the configured hub's HTTP address and the access token
// as the sign-in holds it (no refresh first).
struct SignedInHub {
  QString base;
  QString token;

  // A bearer request to `path` under the address, named `usageTag` in the usage
  // report; `timeout` bounds the wait for the answer and the whole exchange alike.
  HttpRequest request(QByteArray method, const QString& path, Millis timeout, QString usageTag) const;
};

// None unless the session is authenticated and holds an access token.
std::optional<SignedInHub> signedInHub(ProviderContainer& container);

}  // namespace wendrake
