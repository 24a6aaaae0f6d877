#include <gtest/gtest.h>

#include "app/services/session/current_pane_set.h"

namespace wendrake {
namespace {

PaneAddress paneAt(const char* pane, int window = 0, const char* conn = "c1") {
  return PaneAddress{PaneRef{QString::fromLatin1(conn), QString::fromLatin1(pane)}, QStringLiteral("main"), window};
}

class CurrentPaneSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sub = set.addListener([this] { ++published; });
  }
  CurrentPaneSetNotifier set;
  int published = 0;
  Subscription sub;
};

TEST_F(CurrentPaneSetTest, ReplaceDeduplicatesAndResolvesFocus) {
  set.replace({paneAt("%1", 2), paneAt("%2"), paneAt("%1", 5)}, CurrentPaneSetSource::commandGrid);
  ASSERT_EQ(set.state().panes.size(), 2u);
  EXPECT_EQ(set.state().panes[0].window, 2);
  EXPECT_EQ(set.state().focusedPane, paneAt("%1").ref);

  set.focus(paneAt("%2").ref, CurrentPaneSetSource::commandGrid);
  // Without a given focus the current focus is kept while its pane stays...
  set.replace({paneAt("%3"), paneAt("%2")}, CurrentPaneSetSource::commandGrid);
  EXPECT_EQ(set.state().focusedPane, paneAt("%2").ref);
  // ...and falls to the first entry when it goes.
  set.replace({paneAt("%4"), paneAt("%3")}, CurrentPaneSetSource::commandGrid);
  EXPECT_EQ(set.state().focusedPane, paneAt("%4").ref);

  set.replace({}, CurrentPaneSetSource::table);
  EXPECT_FALSE(set.state().focusedPane.has_value());
  EXPECT_FALSE(set.state().focusedAddress().has_value());
}

TEST_F(CurrentPaneSetTest, PublishesOnlyChanges) {
  set.replace({paneAt("%1"), paneAt("%2")}, CurrentPaneSetSource::tiles);
  const int afterFirst = published;
  set.replace({paneAt("%1"), paneAt("%2")}, CurrentPaneSetSource::tiles);
  EXPECT_EQ(published, afterFirst);
  set.replace({paneAt("%1"), paneAt("%2")}, CurrentPaneSetSource::queue);
  EXPECT_EQ(published, afterFirst + 1);
  // The same pane at another window is a change of the set.
  set.replace({paneAt("%1", 3), paneAt("%2")}, CurrentPaneSetSource::queue);
  EXPECT_EQ(published, afterFirst + 2);

  set.focus(paneAt("%9").ref, CurrentPaneSetSource::queue);
  EXPECT_EQ(published, afterFirst + 2);

  set.clear();
  EXPECT_EQ(set.state(), CurrentPaneSet{});
  const int afterClear = published;
  set.clear();
  EXPECT_EQ(published, afterClear);
}

TEST_F(CurrentPaneSetTest, FocusAddressMovesOrAppends) {
  set.replace({paneAt("%1"), paneAt("%2", 1)}, CurrentPaneSetSource::machine);
  set.focusAddress(paneAt("%2", 7), CurrentPaneSetSource::session);
  ASSERT_EQ(set.state().panes.size(), 2u);
  EXPECT_EQ(set.state().panes[1].window, 1);
  EXPECT_EQ(set.state().focusedPane, paneAt("%2").ref);
  EXPECT_EQ(set.state().source, CurrentPaneSetSource::session);

  set.focusAddress(paneAt("%5", 0, "c2"), CurrentPaneSetSource::terminal);
  ASSERT_EQ(set.state().panes.size(), 3u);
  EXPECT_EQ(set.state().focusedAddress()->ref, paneAt("%5", 0, "c2").ref);

  set.setSingle(paneAt("%8"), CurrentPaneSetSource::terminal);
  EXPECT_EQ(set.state().panes.size(), 1u);
  EXPECT_EQ(set.state().focusedPane, paneAt("%8").ref);
}

TEST(CurrentPaneSetValueTest, FocusedAddressWithoutFocusIsFirstEntry) {
  const CurrentPaneSet s{{paneAt("%1"), paneAt("%2")}, std::nullopt, CurrentPaneSetSource::table};
  EXPECT_EQ(s.focusedAddress()->ref, paneAt("%1").ref);
  EXPECT_EQ(currentPaneSetSourceText(CurrentPaneSetSource::commandGrid),
            QStringLiteral("CurrentPaneSetSource.commandGrid"));
}

}  // namespace
}  // namespace wendrake
