/*
 * Chooses the hub address: a usable override from the settings wins, otherwise the build's address
 * or its test replacement. Refused overrides are logged and do not stop the connect.
 */
#include "app/config/hub_endpoints.h"

#include "app/services/hub/hub_url.h"
#include "runtime/core/log.h"

#ifndef WENDRAKE_DEFAULT_HUB_URL
#error "WENDRAKE_DEFAULT_HUB_URL is set by the build"
#endif

namespace wendrake {

namespace {

// Holds the replacement that the setter writes and defaultHubUrl() reads; a function-local static
// is ready whenever it is first used.
std::optional<QString>& defaultHubUrlStandIn() {
  static std::optional<QString> standIn;
  return standIn;
}

}  // namespace

QString defaultHubUrl() { return defaultHubUrlStandIn().value_or(QStringLiteral(WENDRAKE_DEFAULT_HUB_URL)); }

void setDefaultHubUrlForTesting(std::optional<QString> url) { defaultHubUrlStandIn() = std::move(url); }

QString effectiveHubUrl(const std::optional<QString>& override) {
  if (!override || override->isEmpty()) return defaultHubUrl();
  // A stored override from before the rule: the built-in address stays in force.
  if (isPlainRemoteHubAddress(*override)) {
    consoleLog(u"HubProvider", QStringLiteral("Ignoring hub address override: a plain ws:// or http:// address is only allowed to a loopback host"),
               LogLevel::warn);
    return defaultHubUrl();
  }
  return *override;
}

// Finishes without waiting, whatever the timeout.
QCoro::Task<std::optional<QString>> discoverHub(Millis /*timeout*/) { co_return std::nullopt; }

}  // namespace wendrake
