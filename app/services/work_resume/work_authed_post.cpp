/*
 * Prepares a hub POST without sending it or setting a body. Both an authenticated status and a
 * present access token are required; otherwise the result is none, which callers must handle
 * before using the request.
 */
#include "app/services/work_resume/work_authed_post.h"

#include "app/services/hub/hub_url.h"
#include "app/services/work_resume/work_resume_transport.h"

namespace wendrake {

std::optional<HttpRequest> workAuthedPost(const WorkHubAccess& access, const QString& path) {
  const AuthState& auth = access.auth;
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) return std::nullopt;
  HttpRequest request{.method = "POST", .url = QUrl(hubHttpBase(access.hubUrl) + path), .bearerToken = auth.token()};
  request.headers.push_back({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  request.connectionTimeout = kWorkConnectionTimeout;
  request.connectTimeout = Millis(0);
  return request;
}

}  // namespace wendrake
