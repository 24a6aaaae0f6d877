#pragma once
// The machines list's search text and sort option, and the saved connections
// filtered and ordered by them. Neither holder is disposed when unwatched, and the
// account purge leaves both alone.

#include <QList>
#include <QString>

#include "app/models/connection.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

enum class ConnectionSortOption { nameAsc, nameDesc, lastConnectedDesc, lastConnectedAsc };

class ConnectionSearchNotifier final : public Notifier<QString> {
 public:
  void set(QString text) { setState(std::move(text)); }
  void clear() { setState(QString()); }
};

class ConnectionSortNotifier final : public Notifier<ConnectionSortOption> {
 public:
  ConnectionSortNotifier() : Notifier(ConnectionSortOption::lastConnectedDesc) {}
  void set(ConnectionSortOption option) { setState(option); }
};

extern NotifierProvider<ConnectionSearchNotifier> connectionSearchProvider;  // keepAlive
extern NotifierProvider<ConnectionSortNotifier> connectionSortProvider;      // keepAlive

// A new list: the connections whose name, hub node name or deep-link id contains
// the search text (lower case, untrimmed), in the chosen order. Names compare by
// character code.
QList<Connection> filterAndSortConnections(const QList<Connection>& connections, const QString& search,
                                           ConnectionSortOption sort);
extern Provider<QList<Connection>> filteredConnectionsProvider;  // keepAlive

}  // namespace wendrake
