#pragma once
// The signed-in POST of the best-effort hub calls (follow-ups, the work-item sync):
// JSON content, the bearer token, a connection time-out of 8 s. None when signed out.
// The caller checks the address with workAddressRefusal before sending.

#include <optional>

#include <QString>

#include "app/services/auth/auth_state.h"
#include "runtime/net/http_client.h"

namespace wendrake {

// The hub address and the sign-in as they stand when a work call is made.
struct WorkHubAccess {
  QString hubUrl;
  AuthState auth;
};

std::optional<HttpRequest> workAuthedPost(const WorkHubAccess& access, const QString& path);

}  // namespace wendrake
