#pragma once
// Translates between the hub's names of machines and panes (node name, node IP, and
// pane keys "<machine identity>:<pane>") and the client's saved connections. A plain
// value built from one list of connections; a new list gets a new resolver.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/connection.h"

namespace wendrake {

struct HubTreeMachine;
struct HubTreeSnapshot;

class PaneKeyResolver {
 public:
  PaneKeyResolver() = default;
  explicit PaneKeyResolver(QList<Connection> connections);

  const QList<Connection>& connections() const { return connections_; }

  // The first hit of: hubNodeName at node, name at node, deepLinkId at node, direct
  // daemon host at nodeIp. Where two connections share a key the later one wins.
  std::optional<Connection> resolveConnection(const std::optional<QString>& node,
                                              const std::optional<QString>& nodeIp) const;
  // Every saved connection that stands for this hub machine, in list order. A
  // connection pinned to another hub node never matches, not even by address.
  QList<Connection> resolveAllConnections(const std::optional<QString>& node,
                                          const std::optional<QString>& nodeIp) const;
  bool itemMatchesConnection(const QString& connectionId, const QString& node, const QString& nodeIp) const;

  // hubNodeName when set and not empty, else the name; none for an unknown id.
  std::optional<QString> nodeForConnection(const QString& connectionId) const;
  // The connection's direct daemon host; none for an unknown id.
  std::optional<QString> hostForConnection(const QString& connectionId) const;
  // The hub machine's node IP, else a direct host that is an address rather than
  // one of the connection's own names.
  std::optional<QString> nodeIpForConnection(const QString& connectionId, const HubTreeSnapshot* snapshot) const;
  // The name under which the hub addresses the machine's daemon.
  std::optional<QString> daemonTargetForConnection(const QString& connectionId,
                                                   const HubTreeSnapshot* snapshot) const;

  // A value of a hub map keyed "<machine identity>:<paneId>": tried under the hub node
  // name, the name, the direct host and the deep-link id, in this order.
  template <class Map>
  auto lookupHubMap(const Map& map, const QString& connectionId, const QString& paneId) const
      -> std::optional<typename Map::mapped_type> {
    return firstPresent(map, hubMapKeys(connectionId, paneId));
  }
  // The attention ranking's value for an item key: tried under the connection id first,
  // then as lookupHubMap does.
  template <class Map>
  auto lookupRank(const Map& map, const QString& connectionId, const QString& key) const
      -> std::optional<typename Map::mapped_type> {
    return firstPresent(map, rankKeys(connectionId, key));
  }

  // The keys lookupHubMap and lookupRank try, in order; empty for an unknown id.
  QList<QString> hubMapKeys(const QString& connectionId, const QString& paneId) const;
  QList<QString> rankKeys(const QString& connectionId, const QString& key) const;

  bool operator==(const PaneKeyResolver& other) const { return connections_ == other.connections_; }

 private:
  const Connection* connectionById(const QString& id) const;
  const HubTreeMachine* machineForConnection(const Connection& connection, const HubTreeSnapshot* snapshot) const;
  static bool connectionMatchesMachine(const Connection& connection, const HubTreeMachine& machine);
  static bool hostIsConnectionAlias(const Connection& connection, const QString& host);

  template <class Map>
  static auto firstPresent(const Map& map, const QList<QString>& keys) -> std::optional<typename Map::mapped_type> {
    for (const auto& key : keys) {
      auto it = map.find(key);
      if (it != map.end() && isPresent(valueOf(it))) return valueOf(it);
    }
    return std::nullopt;
  }
  template <class It>
  static const auto& valueOf(const It& it) {
    if constexpr (requires { it.value(); }) {
      return it.value();
    } else {
      return it->second;
    }
  }
  template <class V>
  static bool isPresent(const V& value) {
    if constexpr (requires { value.has_value(); }) {
      return value.has_value();
    } else if constexpr (requires { value.is_null(); }) {
      return !value.is_null();
    } else {
      return true;
    }
  }

  QList<Connection> connections_;
  QHash<QString, qsizetype> byName_;
  QHash<QString, qsizetype> byDirectHost_;
  QHash<QString, qsizetype> byDeepLinkId_;
  QHash<QString, qsizetype> byHubNodeName_;
};

}  // namespace wendrake
