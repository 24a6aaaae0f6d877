#pragma once
// The hub's bearer-authenticated requests for holders that read the container: the
// address from hubUrlProvider and the sign-in from authProvider.

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/services/hub/hub_bearer_request.h"

namespace wendrake {

class ProviderContainer;

HubBearerAccess hubBearerAccess(ProviderContainer& container);
QCoro::Task<std::optional<Json>> hubBearerRequestJson(ProviderContainer& container, HubBearerRequest request);

}  // namespace wendrake
