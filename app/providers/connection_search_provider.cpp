/*
 * Narrows the saved connections by the search text and orders them by the chosen option. The text
 * and the option live in two separate holders, and a change in either one, or in the connections,
 * recomputes the list.
 */
#include "app/providers/connection_search_provider.h"

#include <algorithm>

#include "app/providers/connections_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<ConnectionSearchNotifier> connectionSearchProvider(
    "connectionSearchProvider", [](Ref&) { return std::make_unique<ConnectionSearchNotifier>(); },
    Lifetime::keepAlive);

NotifierProvider<ConnectionSortNotifier> connectionSortProvider(
    "connectionSortProvider", [](Ref&) { return std::make_unique<ConnectionSortNotifier>(); }, Lifetime::keepAlive);

QList<Connection> filterAndSortConnections(const QList<Connection>& connections, const QString& search,
                                           ConnectionSortOption sort) {
  const QString q = search.toLower();
  QList<Connection> out;
  for (const Connection& c : connections) {
    // An empty search keeps the whole list. The two optional fields are tested before use, so a
    // connection without them can still match by name: MAC finds Old-Mac.
    const bool hit = q.isEmpty() || c.name.toLower().contains(q) ||
                     (c.hubNodeName && c.hubNodeName->toLower().contains(q)) ||
                     (c.deepLinkId && c.deepLinkId->toLower().contains(q));
    if (hit) out.push_back(c);
  }
  // QString's operator< compares UTF-16 code units, without locale rules.
  std::stable_sort(out.begin(), out.end(), [sort](const Connection& a, const Connection& b) {
    // Descending orders swap the operands instead of negating the result, so equal entries compare
    // false both ways, as the sort requires, and keep their saved order. By code unit, Zed comes
    // before alpha.
    switch (sort) {
      case ConnectionSortOption::nameAsc:
        return a.name < b.name;
      case ConnectionSortOption::nameDesc:
        return b.name < a.name;
      case ConnectionSortOption::lastConnectedDesc:
        return b.recency() < a.recency();
      case ConnectionSortOption::lastConnectedAsc:
        return a.recency() < b.recency();
    }
    return false;
  });
  return out;
}

Provider<QList<Connection>> filteredConnectionsProvider(
    "filteredConnectionsProvider",
    [](Ref& ref) {
      return filterAndSortConnections(ref.watch(connectionsProvider).connections, ref.watch(connectionSearchProvider),
                                      ref.watch(connectionSortProvider));
    },
    Lifetime::keepAlive);

}  // namespace wendrake
