/*
 * Translates DaemonTopologyRoute to and from its wire name, and onward to the graph's route and a
 * display label. The switches have no default, so a compiler can warn when a new enumerator is
 * left out; the return after each one only serves values outside the enum.
 */
#include "app/services/route/route_kinds.h"

namespace wendrake {

// The comparison is exact: "direct" gives a route, "Direct" gives none. Each name here must match
// the one daemonTopologyRouteWireName() returns, or a route would not survive the round trip.
std::optional<DaemonTopologyRoute> daemonTopologyRouteFromWire(const QString& name) {
  if (name == u"webrtc") return DaemonTopologyRoute::webRtc;
  if (name == u"direct") return DaemonTopologyRoute::direct;
  if (name == u"regional_relay") return DaemonTopologyRoute::regionalRelay;
  if (name == u"hub_proxy") return DaemonTopologyRoute::hubProxy;
  return std::nullopt;
}

std::optional<QString> daemonTopologyRouteWireName(DaemonTopologyRoute route) {
  switch (route) {
    case DaemonTopologyRoute::webRtc: return QStringLiteral("webrtc");
    case DaemonTopologyRoute::direct: return QStringLiteral("direct");
    case DaemonTopologyRoute::regionalRelay: return QStringLiteral("regional_relay");
    case DaemonTopologyRoute::hubProxy: return QStringLiteral("hub_proxy");
    // Neither has a name that daemonTopologyRouteFromWire() would accept, so callers must handle
    // none.
    case DaemonTopologyRoute::hub:
    case DaemonTopologyRoute::unknown: return std::nullopt;
  }
  return std::nullopt;
}

ConnectionGraphRoute connectionGraphRouteFor(DaemonTopologyRoute route) {
  switch (route) {
    case DaemonTopologyRoute::webRtc: return ConnectionGraphRoute::p2p;
    case DaemonTopologyRoute::direct: return ConnectionGraphRoute::direct;
    case DaemonTopologyRoute::regionalRelay: return ConnectionGraphRoute::regionalRelay;
    case DaemonTopologyRoute::hubProxy: return ConnectionGraphRoute::hubProxy;
    case DaemonTopologyRoute::hub: return ConnectionGraphRoute::hub;
    case DaemonTopologyRoute::unknown: return ConnectionGraphRoute::unknown;
  }
  return ConnectionGraphRoute::unknown;
}

// These texts are for display and do not convert back; "Hub proxy" is not the wire name
// "hub_proxy".
QString daemonTopologyRouteLabel(DaemonTopologyRoute route) {
  switch (route) {
    case DaemonTopologyRoute::webRtc: return QStringLiteral("Wendrake P2P");
    case DaemonTopologyRoute::direct: return QStringLiteral("Direct daemon");
    case DaemonTopologyRoute::regionalRelay: return QStringLiteral("Regional relay");
    case DaemonTopologyRoute::hubProxy: return QStringLiteral("Hub proxy");
    case DaemonTopologyRoute::hub: return QStringLiteral("Hub");
    case DaemonTopologyRoute::unknown: return QStringLiteral("Unknown");
  }
  return QStringLiteral("Unknown");
}

}  // namespace wendrake
