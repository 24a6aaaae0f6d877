#include "app/models/daemon_route_policy.h"

#include <array>

namespace wendrake {

namespace {

struct PolicyRow {
  DaemonRoutePolicy policy;
  const char* value;
  const char* label;
};

constexpr std::array<PolicyRow, 5> kPolicies{{
    {DaemonRoutePolicy::autoRoute, "auto", "Auto"},
    {DaemonRoutePolicy::webRtcWithHubFallback, "webrtc_with_hub_fallback", "P2P + hub fallback"},
    {DaemonRoutePolicy::directWithHubFallback, "direct_with_hub_fallback", "Direct + hub fallback"},
    {DaemonRoutePolicy::directOnly, "direct_only", "Direct only"},
    {DaemonRoutePolicy::hubProxyOnly, "hub_proxy_only", "Hub proxy only"},
}};

const PolicyRow& rowOf(DaemonRoutePolicy policy) {
  for (const auto& row : kPolicies) {
    if (row.policy == policy) return row;
  }
  return kPolicies[0];
}

}  // namespace

QString daemonRoutePolicyValue(DaemonRoutePolicy policy) { return QString::fromLatin1(rowOf(policy).value); }

QString daemonRoutePolicyLabel(DaemonRoutePolicy policy) { return QString::fromLatin1(rowOf(policy).label); }

DaemonRoutePolicy daemonRoutePolicyFromValue(const std::optional<QString>& value) {
  if (!value) return DaemonRoutePolicy::autoRoute;
  for (const auto& row : kPolicies) {
    if (*value == QLatin1String(row.value)) return row.policy;
  }
  return DaemonRoutePolicy::autoRoute;
}

}  // namespace wendrake
