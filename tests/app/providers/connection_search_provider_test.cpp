/*
 * Checks how saved connections are filtered and sorted for display, first by calling the plain
 * function filterAndSortConnections on a fixed list, then through the providers that feed it. In
 * the second test the search text, the sort option and the saved list each live in their own
 * provider, and the filtered list is recomputed from all three. The clock is flushed after a
 * change of sort or search, before the result is read again.
 */
#include "app/providers/connection_search_provider.h"

#include <gtest/gtest.h>

#include "app/providers/connections_provider.h"
#include "app/providers/preferences_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QDateTime kSearchNow = QDateTime(QDate(2025, 3, 7), QTime(9, 0));

// The id equals the name, and times are counted in days back from kSearchNow, so a smaller number
// means more recent.
Connection searchConnection(const char* name, int createdDaysAgo, std::optional<int> connectedDaysAgo = std::nullopt,
                            const char* hubNode = nullptr, const char* deepLink = nullptr) {
  Connection c{.id = QString::fromLatin1(name), .name = QString::fromLatin1(name),
               .createdAt = kSearchNow.addDays(-createdDaysAgo)};
  if (connectedDaysAgo) c.lastConnectedAt = kSearchNow.addDays(-*connectedDaysAgo);
  if (hubNode) c.hubNodeName = QString::fromLatin1(hubNode);
  if (deepLink) c.deepLinkId = QString::fromLatin1(deepLink);
  return c;
}

QStringList searchNames(const QList<Connection>& list) {
  QStringList out;
  for (const Connection& c : list) out << c.name;
  return out;
}

TEST(ConnectionSearchTest, FiltersAndSortsAsTheTableSays) {
  // Only Alpha has a node name and only the lab box has a deep link id, so finding them by LAP and
  // DEEP shows that those fields are searched too, and that case is ignored.
  const QList<Connection> saved = {
      searchConnection("beta", 30, 7),
      searchConnection("Alpha", 30, 2, "my-laptop"),
      searchConnection("alpha", 1),
      searchConnection("Laptop", 30, 14),
      searchConnection("lab box", 30, 20, nullptr, "deep-1"),
  };
  // Names sort by character code, so capitals come before small letters: Alpha, Laptop, alpha. The
  // search text is not trimmed: one space finds only "lab box", and "beta " finds nothing.
  struct Case {
    const char* search;
    ConnectionSortOption sort;
    QStringList expected;
  } cases[] = {
      {"", ConnectionSortOption::nameAsc, {"Alpha", "Laptop", "alpha", "beta", "lab box"}},
      {"", ConnectionSortOption::nameDesc, {"lab box", "beta", "alpha", "Laptop", "Alpha"}},
      // Created yesterday and never connected comes before connected a week ago.
      {"", ConnectionSortOption::lastConnectedDesc, {"alpha", "Alpha", "beta", "Laptop", "lab box"}},
      {"", ConnectionSortOption::lastConnectedAsc, {"lab box", "Laptop", "beta", "Alpha", "alpha"}},
      {"LAP", ConnectionSortOption::nameAsc, {"Alpha", "Laptop"}},
      {" ", ConnectionSortOption::nameAsc, {"lab box"}},
      {"DEEP", ConnectionSortOption::nameAsc, {"lab box"}},
      {"beta ", ConnectionSortOption::nameAsc, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searchNames(filterAndSortConnections(saved, QString::fromLatin1(c.search), c.sort)), c.expected)
        << "search '" << c.search << "' sort " << static_cast<int>(c.sort);
  }
}

TEST(ConnectionSearchTest, ProviderFollowsSearchSortAndSavedListWithoutReorderingIt) {
  FakeClock clock;
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                   std::make_shared<MemoryPreferenceBackend::Disk>()))
                             .value());
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
  auto sub = container.listen(filteredConnectionsProvider, [](const QList<Connection>&) {});
  EXPECT_TRUE(container.read(filteredConnectionsProvider).isEmpty());
  for (const char* name : {"b", "a", "c"}) {
    // Each add is awaited before the next, which fixes the saved order as b, a, c for the last
    // check.
    auto added = testing::start(container.read(connectionsProvider).add(searchConnection(name, 1)));
    ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
  }
  container.read(connectionSortProvider).set(ConnectionSortOption::nameAsc);
  clock.flush();
  EXPECT_EQ(searchNames(container.read(filteredConnectionsProvider)), (QStringList{"a", "b", "c"}));
  container.read(connectionSearchProvider).set(QStringLiteral("B"));
  clock.flush();
  EXPECT_EQ(searchNames(container.read(filteredConnectionsProvider)), (QStringList{"b"}));
  container.read(connectionSearchProvider).clear();
  clock.flush();
  EXPECT_EQ(container.state(connectionSearchProvider), QString());
  // Sorting leaves its source alone: the saved list keeps the order of the adds after it was shown
  // as a, b, c.
  EXPECT_EQ(searchNames(container.state(connectionsProvider).connections), (QStringList{"b", "a", "c"}));
}

}  // namespace
}  // namespace wendrake
