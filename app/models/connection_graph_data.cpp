#include "app/models/connection_graph_data.h"

#include <QHashFunctions>

namespace wendrake {

QString connectionGraphStatusName(ConnectionGraphStatus status) {
  switch (status) {
    case ConnectionGraphStatus::ready: return QStringLiteral("ready");
    case ConnectionGraphStatus::pending: return QStringLiteral("pending");
    case ConnectionGraphStatus::warning: return QStringLiteral("warning");
    case ConnectionGraphStatus::offline: return QStringLiteral("offline");
    case ConnectionGraphStatus::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

QString connectionGraphRouteName(ConnectionGraphRoute route) {
  switch (route) {
    case ConnectionGraphRoute::p2p: return QStringLiteral("p2p");
    case ConnectionGraphRoute::direct: return QStringLiteral("direct");
    case ConnectionGraphRoute::regionalRelay: return QStringLiteral("regionalRelay");
    case ConnectionGraphRoute::hubProxy: return QStringLiteral("hubProxy");
    case ConnectionGraphRoute::hub: return QStringLiteral("hub");
    case ConnectionGraphRoute::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

QString connectionGraphRaceStateName(ConnectionGraphRaceState state) {
  switch (state) {
    case ConnectionGraphRaceState::racing: return QStringLiteral("racing");
    case ConnectionGraphRaceState::won: return QStringLiteral("won");
    case ConnectionGraphRaceState::lost: return QStringLiteral("lost");
  }
  return QStringLiteral("racing");
}

std::size_t qHash(const ConnectionGraphData& d, std::size_t seed) noexcept {
  QtPrivate::QHashCombine combine;
  std::size_t h = seed;
  h = combine(h, static_cast<int>(d.phoneStatus));
  h = combine(h, static_cast<int>(d.hubStatus));
  h = combine(h, static_cast<int>(d.machineStatus));
  h = combine(h, static_cast<int>(d.paneStatus));
  h = combine(h, static_cast<int>(d.route));
  h = combine(h, static_cast<int>(d.linkStatus));
  h = combine(h, d.hubLabel);
  h = combine(h, d.relayDetail.value_or(QString()));
  h = combine(h, d.relayDetail.has_value());
  h = combine(h, d.machineLabel);
  h = combine(h, d.paneLabel);
  h = combine(h, d.transportLabel);
  h = combine(h, d.latencyMs);
  h = combine(h, d.showHub);
  h = combine(h, d.raceLanes.size());
  return h;
}

}  // namespace wendrake
