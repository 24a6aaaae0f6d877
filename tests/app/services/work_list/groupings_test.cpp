/*
 * Checks how groupings turn a flat list of rows into one with container rows, and how the
 * groupings are loaded from preferences. The first test works on plain values and needs neither
 * clock nor store. The second runs the provider over an in-memory store, with a fake clock that
 * decides when the load happens. A load that fails must end in an empty list and one log line.
 */
#include "app/providers/groupings_provider.h"

#include <gtest/gtest.h>

#include "app/providers/preferences_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/work_list/work_list_fixture.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;
using A = WorkAttention;

// The last argument is an age, so pane 5 is the freshest and pane 1 the oldest.
std::vector<WorkListItem> fivePanes() {
  return {paneRow("m", "s", 1, A::idle, 5), paneRow("m", "s", 2, A::running, 4), paneRow("m", "s", 3, A::idle, 3),
          paneRow("m", "s", 4, A::needsYou, 2), paneRow("m", "s", 5, A::idle, 1)};
}

TEST(GroupingsTest, ContainersGoInFrontOfTheirFirstMemberAndRollUpAttention) {
  const std::vector<WorkListItem> panes = fivePanes();
  EXPECT_EQ(applyGroupings(panes, {}), panes);

  // No row has the id gone:%9, so these three ids must give a member count of 2.
  const Grouping grouping{QStringLiteral("g1"), QStringLiteral("Release"), {"m:%2", "m:%4", "gone:%9"}};
  const std::vector<WorkListItem> out = applyGroupings(panes, {grouping});
  QStringList ids;
  for (const WorkListItem& r : out) ids << r.id;
  // Members keep their places: m:%3 is no member and still stands between m:%2 and m:%4.
  EXPECT_EQ(ids, (QStringList{"m:%1", "g1", "m:%2", "m:%3", "m:%4", "m:%5"}));
  const WorkListItem& container = out[1];
  EXPECT_TRUE(container.container);
  EXPECT_EQ(container.memberCount, 2);
  EXPECT_EQ(container.attention, A::needsYou);  // a member needs the user, another runs
  // The members have ages 4 and 2, and the container takes the newer time, that of m:%4.
  EXPECT_EQ(container.lastActivity, panes[3].lastActivity);
  // The lower-cased title is followed by four blanks, the separators between the empty repo,
  // session, machine and agent.
  EXPECT_EQ(container.searchText, QStringLiteral("release    "));
  EXPECT_EQ(out[2].parentId, QStringLiteral("g1"));
  EXPECT_EQ(out[4].parentLabel, QStringLiteral("Release"));
  EXPECT_EQ(out[3].parentId, std::nullopt);

  // A grouping with no member in the list makes no container.
  EXPECT_TRUE(applyGroupings(panes, {Grouping{QStringLiteral("g2"), QStringLiteral("None"), {"gone:%1"}}}) == panes);
  // Running outranks idle, and no rows at all roll up to idle.
  EXPECT_EQ(rollupAttention({panes[0], panes[1]}), A::running);
  EXPECT_EQ(rollupAttention({}), A::idle);
}

TEST(GroupingsTest, TheStoredListIsReadOnceAndBadTextLeavesNoGroupings) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    QStringList ids;
    bool logged;
  };
  // A stray value in a list is dropped, but a title of the wrong type fails the whole load. In the
  // second case 3 and the repeated x go from the child ids, 7 goes from the list, and b is kept
  // without a title or children.
  const Case cases[] = {
      {"absent", std::nullopt, {}, false},
      {"a number among groupings is skipped",
       QStringLiteral(R"([{"id":"a","title":"A","childIds":["x",3,"y","x"]},7,{"id":"b"}])"), {"a", "b"}, false},
      {"a title that is a number fails the load", QStringLiteral(R"([{"id":"a","title":5}])"), {}, true},
      {"not a list", QStringLiteral(R"({"id":"a"})"), {}, true},
      {"undecodable", QStringLiteral("[{"), {}, true},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    QStringList console;
    // The sink is shared by the whole process, so the previous one is kept and put back at the end
    // of the case.
    const LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { console << line; });
    auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    if (c.stored) {
      ASSERT_TRUE(prefs->setString(QString::fromLatin1(kGroupingsKey), *c.stored));
    }
    {
      // The container works on a bare pointer to the store, so it is closed in its own block while
      // prefs is still alive.
      ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
      EXPECT_TRUE(container.read(groupingsProvider).state().empty()) << c.name;  // empty until the load runs
      // Advancing by zero moves no time but lets the load that is already due run.
      clock.advance(Millis(0));
      QStringList ids;
      for (const Grouping& g : container.read(groupingsProvider).state()) ids << g.id;
      EXPECT_EQ(ids, c.ids) << c.name;
      EXPECT_EQ(console.filter(QStringLiteral("[groupings] load failed: ")).size(), c.logged ? 1 : 0) << c.name;
      if (c.ids.contains(QStringLiteral("a"))) {
        EXPECT_EQ(container.read(groupingsProvider).state().front().childIds, (QStringList{"x", "y"}));
      }
    }
    // Never written back.
    EXPECT_EQ(prefs->getString(QString::fromLatin1(kGroupingsKey)), c.stored) << c.name;
    setConsoleSink(previous);
  }
}

}  // namespace
}  // namespace wendrake
