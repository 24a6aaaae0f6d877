#pragma once
// Which saved machine connections belong to the signed-in account. A connection
// names its account machine by one of its aliases, tried in a fixed order.

#include <optional>
#include <type_traits>
#include <vector>

#include <QSet>
#include <QString>
#include <QStringList>

#include "app/services/auth/account_records.h"

namespace wendrake {

// The ids of the account's machines that are not revoked, trimmed, empty ones
// dropped; none without an account record.
std::optional<QSet<QString>> activeAccountMachineIds(const AccountInfo* account);

namespace detail {
inline void addAlias(QStringList& out, const QString& text) {
  if (const QString t = text.trimmed(); !t.isEmpty()) out.push_back(t);
}
inline void addAlias(QStringList& out, const std::optional<QString>& text) {
  if (text) addAlias(out, *text);
}
}  // namespace detail

// The identifiers of a connection that may name its account machine: daemonId,
// hubNodeName, deepLinkId, name, id, each trimmed, empty or missing ones skipped.
// Works on any record with those fields (texts or optional texts).
template <class Connection>
QStringList connectionMachineAliases(const Connection& connection) {
  QStringList out;
  detail::addAlias(out, connection.daemonId);
  detail::addAlias(out, connection.hubNodeName);
  detail::addAlias(out, connection.deepLinkId);
  detail::addAlias(out, connection.name);
  detail::addAlias(out, connection.id);
  return out;
}

// The connections, in their order, of which an alias is one of `machineIds`.
template <class Connection>
std::vector<Connection> filterConnectionsForMachineIds(const std::vector<Connection>& connections,
                                                       const QSet<QString>& machineIds) {
  std::vector<Connection> out;
  if (machineIds.isEmpty()) return out;
  for (const Connection& connection : connections) {
    for (const QString& alias : connectionMachineAliases(connection)) {
      if (machineIds.contains(alias)) {
        out.push_back(connection);
        break;
      }
    }
  }
  return out;
}

}  // namespace wendrake
