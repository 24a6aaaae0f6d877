#pragma once
// How routes to a saved machine's daemon are chosen. Stored by its value text.

#include <optional>

#include <QString>

namespace wendrake {

enum class DaemonRoutePolicy { autoRoute, webRtcWithHubFallback, directWithHubFallback, directOnly, hubProxyOnly };

// The stored text: "auto", "webrtc_with_hub_fallback", "direct_with_hub_fallback",
// "direct_only", "hub_proxy_only".
QString daemonRoutePolicyValue(DaemonRoutePolicy policy);
// "Auto", "P2P + hub fallback", "Direct + hub fallback", "Direct only", "Hub proxy only".
QString daemonRoutePolicyLabel(DaemonRoutePolicy policy);
// The policy whose stored text equals `value` exactly; auto for none and any other text.
DaemonRoutePolicy daemonRoutePolicyFromValue(const std::optional<QString>& value);

}  // namespace wendrake
