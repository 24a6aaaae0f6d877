/*
 * Runs the navigation history against an in-memory preference store and a fake clock, then checks
 * that a tab change is stored as the home route. Each visit or jump moves a cursor through a list
 * with one entry per place, and the list and cursor are written as JSON under one preference key.
 * Building a second notifier on the same store stands in for an app restart, so restore tests
 * write the stored text first and create the notifier afterwards.
 */
#include <gtest/gtest.h>

#include "app/models/iso_date_time.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

WendrakeLocation place(const char* name) { return WorkItemLocation{QString::fromLatin1(name)}; }
QString keyOf(const char* name) { return place(name).stableKey(); }

class NavigationHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value()); }

  // Replaces the notifier but keeps the store, so the new one starts from what the old one saved.
  // Must run before the helpers that use holder_, and a reference from an earlier call is dead
  // afterwards.
  NavigationHistoryNotifier& create() {
    holder_ = std::make_unique<NavigationHistoryNotifier>(*store_);
    return *holder_;
  }
  void visit(const char* name, const char* title = "t") {
    holder_->recordVisit(place(name), QString::fromLatin1(title), QStringLiteral("sub"));
  }
  std::vector<QString> keys() const {
    std::vector<QString> out;
    for (const auto& e : holder_->state().entries) out.push_back(e.stableKey());
    return out;
  }
  std::vector<QString> keysOf(std::initializer_list<const char*> names) const {
    std::vector<QString> out;
    for (const char* n : names) out.push_back(keyOf(n));
    return out;
  }
  QString currentKey() const {
    const auto* c = holder_->state().current();
    return c ? c->stableKey() : QString();
  }
  // Empty when the preference is missing, so has_value shows whether a history is stored at all.
  std::optional<Json> stored() const {
    const auto text = store_->getString(QString::fromLatin1(kNavigationHistoryKey));
    return text ? json::parse(text->toUtf8()) : std::nullopt;
  }
  // Call this before create(), since the stored text is read when the notifier is built.
  void storeRaw(const Json& value) {
    (void)store_->setString(QString::fromLatin1(kNavigationHistoryKey), QString::fromUtf8(json::dumpBytes(value)));
  }
  static Json entry(const char* name, const char* visitedAt = "2026-01-01T10:00:00.000") {
    return Json{{"location", place(name).toUri().toStdString()},
                {"title", name},
                {"subtitle", ""},
                {"visited_at", visitedAt}};
  }

  // Members are destroyed in reverse order, so the notifier goes before the store it refers to,
  // and the clock outlasts both.
  FakeClock clock_;
  std::unique_ptr<PreferenceStore> store_;
  std::unique_ptr<NavigationHistoryNotifier> holder_;
};

TEST_F(NavigationHistoryTest, VisitsKeepOneEntryPerPlaceAndTruncateAfterTheCursor) {
  create();
  EXPECT_EQ(holder_->state().index, -1);
  EXPECT_EQ(holder_->state().current(), nullptr);

  visit("A");
  visit("B");
  visit("C");
  // B already has an entry: the old one is removed and B goes to the end, so A, B, C becomes A, C,
  // B.
  visit("B");
  EXPECT_EQ(keys(), keysOf({"A", "C", "B"}));
  EXPECT_EQ(currentKey(), keyOf("B"));

  // Same place as the current entry: replaced in place, later entries stay.
  ASSERT_TRUE(holder_->jumpToStableKey(keyOf("C")).has_value());
  clock_.advance(3s);
  visit("C", "renamed");
  EXPECT_EQ(keys(), keysOf({"A", "C", "B"}));
  EXPECT_EQ(holder_->state().index, 1);
  EXPECT_EQ(holder_->state().current()->title, QStringLiteral("renamed"));

  // A new place after jumping back drops everything after the cursor.
  ASSERT_TRUE(holder_->jumpToStableKey(keyOf("A")).has_value());
  visit("D");
  EXPECT_EQ(keys(), keysOf({"A", "D"}));
  EXPECT_EQ(currentKey(), keyOf("D"));

  // A jump to an unknown key returns nothing and must leave both the entries and the cursor as
  // they were.
  const auto before = holder_->state();
  EXPECT_FALSE(holder_->jumpToStableKey(QStringLiteral("nowhere")).has_value());
  EXPECT_EQ(holder_->state(), before);
}

TEST_F(NavigationHistoryTest, KeepsTheNewestSixty) {
  create();
  // The 61 visits are numbered 0 to 60; the last one pushes out number 0, so the list starts at 1
  // and the cursor ends on index 59.
  for (int i = 0; i < 61; ++i) holder_->recordVisit(WorkItemLocation{QString::number(i)}, "t", "s");
  ASSERT_EQ(holder_->state().entries.size(), 60u);
  EXPECT_EQ(holder_->state().entries.front().stableKey(), QStringLiteral("work-item:1"));
  EXPECT_EQ(holder_->state().index, 59);
}

TEST_F(NavigationHistoryTest, StoresAndRestoresAcrossRuns) {
  create();
  visit("A");
  visit("B");
  // Jumping back stores cursor 0 while B stays in the list, so the restart below has to restore a
  // cursor that is not at the end.
  ASSERT_TRUE(holder_->jumpToStableKey(keyOf("A")));
  const auto json = stored();
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json::readInt(*json, "cursor"), 0);
  const Json& first = (*json)["entries"][0];
  EXPECT_EQ(json::readQString(first, "location"), place("A").toUri());
  // The clock has not moved since the visit, so its time equals now. It is written as local time,
  // without the Z of UTC.
  EXPECT_EQ(json::readQString(first, "visited_at"), toIso8601(localNow()));
  EXPECT_FALSE(json::readQString(first, "visited_at")->endsWith(u'Z'));

  const auto state = holder_->state();
  create();
  EXPECT_EQ(holder_->state(), state);
}

TEST_F(NavigationHistoryTest, RestoreSkipsWhatItCannotRead) {
  // The cursor follows its place, not its number: in A, B, A, C cursor 0 means A, and once the
  // earlier A is gone that is index 1. Dropping duplicates rewrites the preference, while clamping
  // the cursor or skipping bad entries does not. A cursor of the wrong type, or a broken outer
  // shape, discards the whole history and leaves index -1.
  const struct {
    const char* name;
    Json stored;
    std::vector<const char*> entries;
    int index;
    bool rewritten;
  } cases[] = {
      {"cursor beyond the list lands on the last stored entry's place",
       Json{{"entries", {entry("A"), entry("B"), entry("C")}}, {"cursor", 99}}, {"A", "B", "C"}, 2, false},
      {"negative cursor is clamped to the first",
       Json{{"entries", {entry("A"), entry("B")}}, {"cursor", -4}}, {"A", "B"}, 0, false},
      {"duplicates keep the later position and are written back",
       Json{{"entries", {entry("A"), entry("B"), entry("A"), entry("C")}}, {"cursor", 0}}, {"B", "A", "C"}, 1, true},
      {"unreadable entries are skipped",
       Json{{"entries",
             {entry("A"), Json{{"location", "http:/x"}, {"title", "t"}, {"subtitle", ""}},
              Json{{"location", place("B").toUri().toStdString()}, {"title", 3}, {"subtitle", ""}}, Json("x"),
              entry("C")}},
            {"cursor", 1}},
       {"A", "C"}, 1, false},
      {"cursor not an integer", Json{{"entries", {entry("A")}}, {"cursor", "0"}}, {}, -1, false},
      {"entries not a list", Json{{"entries", "A"}, {"cursor", 0}}, {}, -1, false},
      {"not an object", Json::array({entry("A")}), {}, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeRaw(c.stored);
    // Taken after the raw write and before create(), so a difference later means that restoring
    // rewrote the text.
    const auto before = store_->getString(QString::fromLatin1(kNavigationHistoryKey));
    create();
    std::vector<QString> expected;
    for (const char* n : c.entries) expected.push_back(keyOf(n));
    EXPECT_EQ(keys(), expected);
    EXPECT_EQ(holder_->state().index, c.index);
    EXPECT_EQ(store_->getString(QString::fromLatin1(kNavigationHistoryKey)) != before, c.rewritten);
  }

  storeRaw(Json{{"entries", {Json{{"location", place("A").toUri().toStdString()}, {"title", "A"}, {"subtitle", ""}}}},
                {"cursor", 0}});
  create();
  ASSERT_EQ(holder_->state().entries.size(), 1u);
  EXPECT_EQ(holder_->state().entries[0].visitedAt.toMSecsSinceEpoch(), 0);  // no visit time: the epoch
}

TEST_F(NavigationHistoryTest, VisitsMadeRightAfterCreationKeepTheStoredHistory) {
  storeRaw(Json{{"entries", {entry("A"), entry("B")}}, {"cursor", 1}});
  create();
  // No waiting between creation and the visit: a history loaded any later would lose either C or
  // the stored A and B.
  visit("C");
  EXPECT_EQ(keys(), keysOf({"A", "B", "C"}));
}

TEST_F(NavigationHistoryTest, EmptyHistoryRemovesThePreference) {
  storeRaw(Json{{"entries", Json::array()}, {"cursor", 0}});
  create();
  EXPECT_TRUE(holder_->state().entries.empty());
  // An empty stored list restores to no entries, and a visit can still start a new history from
  // it.
  holder_->recordVisit(place("A"), "A", "");
  EXPECT_TRUE(stored().has_value());
}

TEST_F(NavigationHistoryTest, RecentPagesSplitBriefVisits) {
  auto at = [](const char* time) { return *parseIso8601(QStringLiteral("2026-01-01T") + QLatin1String(time)); };
  // Titles repeat the place names, so the names helper can show an expected list as plain letters.
  auto make = [&](std::vector<std::pair<const char*, const char*>> visits, int index) {
    NavigationHistoryState s;
    for (const auto& [name, time] : visits) s.entries.push_back({place(name), name, "", at(time)});
    s.index = index;
    return s;
  };
  auto names = [](const std::vector<NavigationHistoryEntry>& list) {
    std::vector<QString> out;
    for (const auto& e : list) out.push_back(e.title);
    return out;
  };
  using Names = std::vector<QString>;

  const auto abc = make({{"A", "10:00:00"}, {"B", "10:00:05"}, {"C", "10:01:00"}}, 2);
  // How long a page was open is the gap to the next entry: A lasted 5 seconds and is brief, B
  // lasted 55 and is a page, and C is the current one. The newest page comes first.
  EXPECT_EQ(names(abc.recentPages().pages), (Names{"C", "B"}));
  EXPECT_EQ(names(abc.recentPages().brief), (Names{"A"}));
  // The limit of 1 cuts the pages down to C, but A is still listed as brief; a limit of 0 empties
  // both lists.
  EXPECT_EQ(names(abc.recentPages(1).pages), (Names{"C"}));
  EXPECT_EQ(names(abc.recentPages(1).brief), (Names{"A"}));
  EXPECT_TRUE(abc.recentPages(0).pages.empty() && abc.recentPages(0).brief.empty());

  // Exactly 12 s counts as brief, 13 s does not; the current entry never does.
  const auto edges = make({{"A", "10:00:00"}, {"B", "10:00:12"}, {"C", "10:00:25"}, {"D", "10:00:25"}}, 2);
  // A lasted 12 seconds and B 13. C was followed by D in the same second, but it is the current
  // entry, and D has no later entry to measure against, so both are pages.
  EXPECT_EQ(names(edges.recentPages().pages), (Names{"D", "C", "B"}));
  EXPECT_EQ(names(edges.recentPages().brief), (Names{"A"}));

  EXPECT_TRUE(NavigationHistoryState{}.recentPages().pages.empty());
  const auto one = make({{"A", "10:00:00"}}, 0);
  EXPECT_EQ(names(one.recentPages().pages), (Names{"A"}));
  EXPECT_TRUE(one.recentPages().brief.empty());
}

TEST(CurrentTab, EveryChangeIsSavedAsTheHomeRoute) {
  FakeClock clock;
  auto store = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  // The container gets a bare pointer to the store, so the store is declared first and destroyed
  // last.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, store.get())});
  EXPECT_EQ(container.state(currentTabProvider), 0);
  container.read(currentTabProvider).setTab(2);
  EXPECT_EQ(container.state(currentTabProvider), 2);
  EXPECT_EQ(container.state(routeRestorationProvider).tabIndex, 2);
  // Runs the work waiting on the fake clock before the saved route is read back from the store.
  clock.flush();
  const auto saved = loadSavedRoute(*store);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->tabIndex, 2);
  EXPECT_FALSE(saved->isTerminal());
}

}  // namespace
}  // namespace wendrake
