#include "app/services/work_resume/work_authed_post.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/hub/hub_url.h"
#include "app/services/work_resume/work_resume_transport.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

std::optional<HttpRequest> workAuthedPost(ProviderContainer& container, const QString& path) {
  const AuthState& auth = container.state(authProvider);
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) return std::nullopt;
  HttpRequest request{.method = "POST",
                      .url = QUrl(hubHttpBase(container.read(hubUrlProvider)) + path),
                      .bearerToken = auth.token()};
  request.headers.push_back({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  request.connectionTimeout = kWorkConnectionTimeout;
  request.connectTimeout = Millis(0);
  return request;
}

}  // namespace wendrake
