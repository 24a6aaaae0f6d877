#pragma once
// The signed-in POST of the best-effort hub calls (follow-ups, the work-item sync):
// JSON content, the bearer token, a connection time-out of 8 s. None when signed out.
// The caller checks the address with workAddressRefusal before sending.

#include <optional>

#include <QString>

#include "runtime/net/http_client.h"

namespace wendrake {

class ProviderContainer;

std::optional<HttpRequest> workAuthedPost(ProviderContainer& container, const QString& path);

}  // namespace wendrake
