// Pane names: a reference by connection and pane, and an address that is equal and
// hashed by its reference alone.
#include "app/models/pane_ref.h"

#include <gtest/gtest.h>

#include <QHash>
#include <unordered_set>

namespace wendrake {
namespace {

// An empty string counts as missing, just like an absent pane id, so a reference made this way has
// both parts filled.
TEST(PaneRefTest, TryOfNeedsBothIds) {
  struct Case {
    const char* name;
    QString connection;
    std::optional<QString> pane;
    bool made;
  };
  const std::vector<Case> cases = {
      {"both", "c1", QStringLiteral("%3"), true},
      {"empty connection", "", QStringLiteral("%3"), false},
      {"empty pane", "c1", QStringLiteral(""), false},
      {"no pane", "c1", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PaneRef> ref = PaneRef::tryOf(c.connection, c.pane);
    EXPECT_EQ(ref.has_value(), c.made);
    if (ref) {
      EXPECT_EQ(*ref, (PaneRef{"c1", "%3"}));
      EXPECT_TRUE(ref->samePane(PaneRef{"c1", "%3"}));
      EXPECT_FALSE(ref->samePane(PaneRef{"c2", "%3"}));
    }
  }
  EXPECT_EQ(PaneRef("c1", "%3").toString(), "PaneRef(c1:%3)");
}

// Session and window say where a pane is at the moment; they take no part in equality or hashing.
// A set or map keyed by address therefore still finds a pane after tmux moved it. Use sameLocation
// to notice the move itself.
TEST(PaneRefTest, AnAddressIsItsPaneWhereverTmuxMovedIt) {
  const PaneAddress here{PaneRef{"c1", "%3"}, "main", 2};
  const PaneAddress moved{PaneRef{"c1", "%3"}, "other", 5};
  const PaneAddress elsewhere{PaneRef{"c1", "%4"}, "main", 2};
  EXPECT_EQ(here, moved);
  EXPECT_NE(here, elsewhere);
  EXPECT_FALSE(here.sameLocation(moved));
  // Equal addresses must hash alike or hashed containers would keep both. QSet goes through qHash
  // and the standard containers through std::hash, so both are held to the reference's own hash.
  EXPECT_EQ(qHash(here), qHash(here.ref));
  EXPECT_EQ(qHash(moved), qHash(here.ref));
  EXPECT_EQ(std::hash<PaneAddress>{}(moved), std::hash<PaneRef>{}(here.ref));

  QSet<PaneAddress> set{here, moved, elsewhere};
  // "here" and "moved" share one entry, and "elsewhere" differs by its pane id.
  EXPECT_EQ(set.size(), 2);
  std::unordered_set<PaneRef> refs{PaneRef{"c1", "%3"}, PaneRef{"c1", "%3"}, PaneRef{"c2", "%3"}};
  EXPECT_EQ(refs.size(), 2u);
  EXPECT_EQ(here.toString(), "PaneAddress(c1:%3 @ main/2)");
}

}  // namespace
}  // namespace wendrake
