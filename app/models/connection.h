#pragma once
// A saved machine: how the client names it, how the hub names it, its daemon id,
// an optional direct address of its daemon and its routing policy. Persisted as a
// JSON object with one key per field, named after the field.

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "app/models/daemon_route_policy.h"
#include "runtime/json/record_reader.h"

namespace wendrake {

struct Connection {
  QString id;
  QString name;
  QDateTime createdAt;
  std::optional<QDateTime> lastConnectedAt;
  std::optional<QString> deepLinkId;
  std::optional<qint64> daemonPort;
  std::optional<QString> directDaemonWsUrl;
  DaemonRoutePolicy daemonRoutePolicy = DaemonRoutePolicy::autoRoute;
  std::optional<QString> hubNodeName;
  std::optional<QString> daemonId;

  // "id", "name" and "createdAt" are required texts; dates are ISO-8601; an unknown
  // or missing policy reads as auto.
  static RecordResult<Connection> fromJson(const Json& json);
  // All ten keys; absent values as null.
  Json toJson() const;

  // The host of directDaemonWsUrl; none when the URL is absent, empty, does not
  // parse or has no host.
  std::optional<QString> directDaemonHost() const;
  // hubNodeName when present (even empty), else the direct host, else daemonId.
  std::optional<QString> nodeKey() const;
  // The texts that may name this connection's account machine, in this order:
  // daemonId, hubNodeName, deepLinkId, name, id; trimmed, empty ones left out.
  QStringList machineAliases() const;
  // lastConnectedAt, else createdAt: what "newest first" sorts by.
  QDateTime recency() const { return lastConnectedAt.value_or(createdAt); }

  bool operator==(const Connection&) const = default;
};

// The host part of a daemon WebSocket URL, as the URL parser gives it; none when
// the text does not parse or names no host.
std::optional<QString> urlHost(const QString& url);

}  // namespace wendrake
