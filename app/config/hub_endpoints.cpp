#include "app/config/hub_endpoints.h"

#ifndef WENDRAKE_DEFAULT_HUB_URL
#error "WENDRAKE_DEFAULT_HUB_URL is set by the build"
#endif

namespace wendrake {

QString defaultHubUrl() { return QStringLiteral(WENDRAKE_DEFAULT_HUB_URL); }

QString effectiveHubUrl(const std::optional<QString>& override) {
  if (override && !override->isEmpty()) return *override;
  return defaultHubUrl();
}

QCoro::Task<std::optional<QString>> discoverHub(Millis /*timeout*/) { co_return std::nullopt; }

}  // namespace wendrake
