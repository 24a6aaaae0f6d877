// The surface history, its store in a memory preference store, the two built-in
// navigations, and a seeded random schedule of pushes, moves, saves, reloads and
// corrupted stored texts checked against a plain model after every step.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "app/services/pane_surface/history_navigations.h"
#include "app/services/pane_surface/navigation_history.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::paneKey;

// The anchor is the canonical key of the same pane, the form the cursor-anchor navigation produces
// for a focused member.
SemanticLocation at(const char* paneId) {
  SemanticLocation l;
  l.profileId = QStringLiteral("masonry-stream");
  l.focusedPane = paneKey(paneId);
  l.itemAnchor = paneKey(paneId).canonical();
  return l;
}

// An entry without a focused pane adds a null text, so the list stays as long as the history and
// the positions match.
QStringList focusedIds(const NavigationHistory& h) {
  QStringList out;
  for (const HistoryEntry& e : h.entries) out << (e.location.focusedPane ? e.location.focusedPane->paneId : QString());
  return out;
}

TEST(NavigationHistoryTest, PushDropsTheForwardBranchAndKeepsTheNewest128) {
  // A cursor of -1 means that no entry is current, which is why current() can return null and
  // callers must check it.
  const NavigationHistory empty;
  EXPECT_EQ(empty.cursor, -1);
  EXPECT_EQ(empty.current(), nullptr);
  // push returns a new history and leaves its source as it was, so the const histories here can be
  // used again further down.
  const NavigationHistory one = empty.push(at("%1"), 1);
  EXPECT_EQ(one.cursor, 0);
  ASSERT_NE(one.current(), nullptr);
  EXPECT_EQ(one.current()->atEpochMs, 1);

  // Two steps back from %3 put the cursor on %1. Pushing %4 from there drops %2 and %3.
  const NavigationHistory branched = one.push(at("%2"), 2).push(at("%3"), 3).back().back().push(at("%4"), 4);
  EXPECT_EQ(focusedIds(branched), (QStringList{"%1", "%4"}));
  EXPECT_EQ(branched.cursor, 1);

  NavigationHistory full;
  // The stamps run from 0 to 128, one more than fits, so exactly the entry with stamp 0 has to go.
  for (int i = 0; i < 129; ++i) full = full.push(at(QStringLiteral("%%1").arg(i).toLatin1().constData()), i);
  EXPECT_EQ(full.entries.size(), 128);
  EXPECT_EQ(full.cursor, 127);
  EXPECT_EQ(full.entries.front().atEpochMs, 1) << "the oldest is dropped";
  EXPECT_EQ(full.current()->atEpochMs, 128) << "the cursor stays on the new entry";

  EXPECT_EQ(one.back(), one) << "back at cursor 0 does nothing";
  EXPECT_EQ(branched.forward(), branched) << "forward at the last entry does nothing";
  EXPECT_FALSE(one.canGoBack());
  EXPECT_TRUE(branched.canGoBack());
  EXPECT_TRUE(branched.back().canGoForward());
  // back moves the cursor and keeps the entries after it; otherwise forward could not restore an
  // equal history.
  EXPECT_EQ(branched.back().forward(), branched);
}

TEST(NavigationHistoryTest, StoredTextsReadAsTheirHistoryOrAsTheEmptyOne) {
  const std::string location = R"({"profileId":"masonry-stream","intraCardOffset":0})";
  struct Row {
    const char* name;
    std::optional<std::string> stored;  // none: nothing stored
    int entries;
    int cursor;
  };
  // Damage is handled at two levels. A stray element such as 7 is skipped and a cursor out of
  // range is pulled in, so 9 over one entry becomes 0. A wrong type in the structure, in the
  // cursor or inside a location gives up the whole history, as with the location cursor 24, which
  // must be a text.
  const Row rows[] = {
      {"nothing stored", std::nullopt, 0, -1},
      {"a non-object skipped, the cursor lowered",
       R"({"entries":[{"location":)" + location + R"(,"atEpochMs":5},7],"cursor":9})", 1, 0},
      {"no cursor: the last entry",
       R"({"entries":[{"location":)" + location + R"(},{"location":)" + location + R"(}]})", 2, 1},
      {"cursor -1 kept", R"({"entries":[{"location":)" + location + R"(},{"location":)" + location + R"(}],"cursor":-1})",
       2, -1},
      {"cursor below -1 clamped", R"({"entries":[{"location":)" + location + R"(}],"cursor":-7})", 1, -1},
      {"a float cursor truncated", R"({"entries":[{"location":)" + location + R"(},{"location":)" + location + R"(}],"cursor":0.9})",
       2, 0},
      {"not JSON", "{\"entries\":[", 0, -1},
      {"not an object", "[1,2]", 0, -1},
      {"entries not a list", R"({"entries":{},"cursor":0})", 0, -1},
      {"cursor a text", R"({"entries":[],"cursor":"0"})", 0, -1},
      {"a location that is not an object", R"({"entries":[{"location":3}],"cursor":0})", 0, -1},
      {"a location with a wrong type", R"({"entries":[{"location":{"cursor":24}}]})", 0, -1},
  };
  for (const Row& row : rows) {
    // A new store for each row, so that no text from the row before can be read.
    testing::MemoryPrefs memory;
    auto prefs = memory.open();
    if (row.stored) {
      // The key is spelled out and not taken from keyFor, so a changed key shows up as a history
      // that no longer loads.
      ASSERT_TRUE(prefs->setString(QStringLiteral("pane_surface_nav_v1.masonry-stream.desktop"),
                                   QString::fromStdString(*row.stored)));
    }
    const NavigationHistory h = PaneSurfaceNavStore(*prefs).load(QStringLiteral("desktop"));
    EXPECT_EQ(h.entries.size(), row.entries) << row.name;
    EXPECT_EQ(h.cursor, row.cursor) << row.name;
  }

  // A value of another type under the key reads as empty too.
  testing::MemoryPrefs memory;
  auto prefs = memory.open();
  ASSERT_TRUE(prefs->setInt(QStringLiteral("pane_surface_nav_v1.masonry-stream.desktop"), 3));
  EXPECT_EQ(PaneSurfaceNavStore(*prefs).load(QStringLiteral("desktop")), NavigationHistory{});
}

TEST(NavigationHistoryTest, TheStoreRoundTripsUnderItsKey) {
  testing::MemoryPrefs memory;
  auto prefs = memory.open();
  PaneSurfaceNavStore store(*prefs);
  EXPECT_EQ(store.keyFor(QStringLiteral("desktop")), QStringLiteral("pane_surface_nav_v1.masonry-stream.desktop"));
  // The cursor is left at 0 with a later entry after it, so a store that dropped the cursor and
  // fell back to the last entry would be noticed.
  const NavigationHistory h = NavigationHistory{}.push(at("%1"), 10).push(at("%2"), 20).back();
  ASSERT_TRUE(store.save(QStringLiteral("desktop"), h));
  EXPECT_EQ(PaneSurfaceNavStore(*memory.open()).load(QStringLiteral("desktop")), h) << "read from the committed disk";
  const std::optional<QString> text = prefs->getString(QStringLiteral("pane_surface_nav_v1.masonry-stream.desktop"));
  ASSERT_TRUE(text);
  // The two ends of the text fix the order of the stored keys, with the entries first and the
  // cursor last.
  EXPECT_TRUE(text->startsWith(QStringLiteral(R"({"entries":[{"location":{"profileId":"masonry-stream","focusedPane":)")));
  EXPECT_TRUE(text->endsWith(QStringLiteral(R"("cursor":0})")));
}

TEST(HistoryNavigationsTest, BothTargetTheSnapshotsFocus) {
  SurfaceSnapshot s = testing::snapshotOf({testing::candidate("%1"), testing::candidate("%2")},
                                          QStringLiteral("masonry-stream"), 6);
  s.focusedPane = paneKey("%2");
  CollectionPlan members;
  members.members = {CollectionItem{paneKey("%2"), 0, {}}};
  // The history's current entry is %1 while the snapshot's focus is %2, so the target shows which
  // of them was followed.
  const NavigationHistory someHistory = NavigationHistory{}.push(at("%1"), 1);

  const NavigationTransition scene = SceneHistoryNavigation().navigate(s, members, someHistory, NavIntent{});
  EXPECT_EQ(scene.baseRevision, 6);
  // The starting point holds just the profile id, even though the history passed in has a current
  // entry.
  EXPECT_EQ(scene.from, (SemanticLocation{QStringLiteral("masonry-stream"), {}, {}, {}, {}, {}, 0}));
  EXPECT_EQ(scene.to.focusedPane, paneKey("%2"));
  EXPECT_FALSE(scene.to.itemAnchor);
  // The navigation replaces the current history entry and does not ask for a push.
  EXPECT_EQ(scene.historyEffect, HistoryEffect::replace);
  EXPECT_EQ(scene.provenance, (Provenance{QStringLiteral("masonry-stream"), ComponentRole::navigation,
                                          {"scene-history", 1, 0},
                                          {Reason{QStringLiteral("none"), QStringLiteral("scene navigation: none")}}}));

  // Here the cursor is a text and is copied to the target location unchanged.
  s.profileState = testing::parseJson(R"({"cursor":"24"})");
  const NavigationTransition anchored = CursorAnchorHistoryNavigation().navigate(s, members, someHistory, NavIntent{});
  EXPECT_EQ(anchored.to.cursor, QStringLiteral("24"));
  // The anchor is the focused pane's canonical key, set because %2 is among the members.
  EXPECT_EQ(anchored.to.itemAnchor, QStringLiteral("c1/main/0/%2"));
  EXPECT_EQ(anchored.provenance.reasons[0].message, QStringLiteral("cursor-anchor navigation: none"));
  EXPECT_EQ(anchored.provenance.componentRef, (VersionedRef{"cursor-anchor-history", 1, 0}));

  // Not a member: no anchor, still the focused pane.
  s.focusedPane = paneKey("%1");
  const NavigationTransition loose = CursorAnchorHistoryNavigation().navigate(s, members, {}, NavIntent{});
  EXPECT_EQ(loose.to.focusedPane, paneKey("%1"));
  EXPECT_FALSE(loose.to.itemAnchor);

  s.profileState = testing::parseJson(R"({"cursor":24})");
  // The ranked feed accepts a whole number as its cursor, but this navigation takes a text and
  // throws for a number.
  EXPECT_THROW(CursorAnchorHistoryNavigation().navigate(s, members, {}, NavIntent{}), std::invalid_argument);
}

// The history as a plain list and index, pushed and moved by hand.
struct ModelHistory {
  std::vector<qint64> stamps;  // one per entry, oldest first
  // -1 while no entry is current. A loaded history can have entries and still be at -1.
  int cursor = -1;
  void push(qint64 stamp) {
    // From -1 a push drops every entry, since all of them lie after the cursor.
    if (cursor < 0) {
      stamps.clear();
    } else {
      // Keeps the entries up to and including the current one: with the cursor at 0, one entry
      // stays.
      stamps.resize(static_cast<size_t>(cursor) + 1);
    }
    stamps.push_back(stamp);
    while (stamps.size() > 128) stamps.erase(stamps.begin());
    // Set after the trimming, so it stays on the new entry: a 129th stamp removes the oldest and
    // leaves the cursor at 127.
    cursor = static_cast<int>(stamps.size()) - 1;
  }
  void back() {
    if (cursor > 0) --cursor;
  }
  void forward() {
    // From -1 there is no step forward, even when entries exist.
    if (cursor >= 0 && cursor + 1 < static_cast<int>(stamps.size())) ++cursor;
  }
};

TEST(NavigationHistoryTest, SeededSchedulesOfPushesMovesSavesAndCorruptTextsMatchTheModel) {
  // Must be the key the store uses for "desktop", because the corrupting step below writes to it
  // directly.
  const QString key = QStringLiteral("pane_surface_nav_v1.masonry-stream.desktop");
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // Each seed gives the same schedule on every run with one standard library. The distribution's
    // results may differ between libraries, so a failing seed need not fail on another platform.
    std::mt19937 rng(seed);
    testing::MemoryPrefs memory;
    auto prefs = memory.open();
    PaneSurfaceNavStore store(*prefs);
    NavigationHistory history;
    ModelHistory model;
    ModelHistory saved;  // what the store holds; empty once corrupted
    // Rises with every push and is not reused, so a stamp identifies one entry. The pane ids
    // repeat after seven pushes and could not.
    qint64 stamp = 0;
    for (int step = 0; step < 250; ++step) {
      // In a hundred steps about 45 are pushes, 20 back, 15 forward, 10 saves, 5 reloads and 5
      // corruptions.
      const int op = std::uniform_int_distribution<int>(0, 99)(rng);
      std::string what;
      if (op < 45) {
        ++stamp;
        const QByteArray id = QStringLiteral("%%1").arg(stamp % 7).toLatin1();
        history = history.push(at(id.constData()), stamp);
        model.push(stamp);
        what = "push";
      } else if (op < 65) {
        history = history.back();
        model.back();
        what = "back";
      } else if (op < 80) {
        history = history.forward();
        model.forward();
        what = "forward";
      } else if (op < 90) {
        ASSERT_TRUE(store.save(QStringLiteral("desktop"), history)) << "seed " << seed;
        saved = model;
        what = "save";
      } else if (op < 95) {
        // A restart: the view loads what is stored.
        history = PaneSurfaceNavStore(*memory.open()).load(QStringLiteral("desktop"));
        // Before the first save both sides are empty with the cursor at -1, so an early reload
        // matches as well.
        model = saved;
        what = "reload";
      } else {
        // The stored text is cut short or overwritten with something else: what
        // loads is a sound history (the empty one unless the text still reads).
        const std::optional<QString> text = prefs->getString(key);
        // The check for an empty text also protects the remainder below from a division by zero,
        // since an earlier cut may have left nothing.
        const bool cut = text && !text->isEmpty() && rng() % 2;
        // The length kept is at most one less than the full size, so a cut removes at least one
        // character.
        const QString broken =
            cut ? text->left(static_cast<qsizetype>(rng() % text->size())) : QStringLiteral("{\"entries\":3}");
        ASSERT_TRUE(prefs->setString(key, broken));
        // Loaded only for checking. The running history stays as it is until a later reload step.
        const NavigationHistory loaded = store.load(QStringLiteral("desktop"));
        if (!cut) {
          ASSERT_EQ(loaded, NavigationHistory{}) << "seed " << seed;
        }
        ASSERT_LE(loaded.entries.size(), 128) << "seed " << seed;
        ASSERT_GE(loaded.cursor, -1) << "seed " << seed;
        ASSERT_LT(loaded.cursor, static_cast<int>(loaded.entries.size())) << "seed " << seed;
        // The model of the store is rebuilt from what actually loaded, so a later reload is
        // compared with that and not with the last save.
        saved = ModelHistory{};
        for (const HistoryEntry& e : loaded.entries) saved.stamps.push_back(e.atEpochMs);
        saved.cursor = loaded.cursor;
        what = "corrupt";
      }
      // The invariant after every step.
      std::vector<qint64> stamps;
      for (const HistoryEntry& e : history.entries) stamps.push_back(e.atEpochMs);
      ASSERT_EQ(stamps, model.stamps) << "seed " << seed << " step " << step << " after " << what;
      ASSERT_EQ(history.cursor, model.cursor) << "seed " << seed << " step " << step << " after " << what;
      ASSERT_LE(history.entries.size(), 128) << "seed " << seed;
      ASSERT_EQ(history.canGoForward(), model.cursor >= 0 && model.cursor + 1 < int(model.stamps.size()))
          << "seed " << seed;
      // There is no current entry at cursor -1, and the model must not be indexed then.
      if (history.current()) {
        ASSERT_EQ(history.current()->atEpochMs, model.stamps[size_t(model.cursor)]) << "seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
