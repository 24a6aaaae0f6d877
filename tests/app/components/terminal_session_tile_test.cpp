// The grid's project rows: ordinal and meta texts, the activity signal, folding,
// the actions, the thumbnail's fallbacks, and a picture with a 9+ badge.
#include "app/components/terminal_session_tile.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/components/flowing_state_layer.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Checks the text helpers of the project rows first, then the tile built from them. One data
// builder varies just the unread count and the live flag, the two inputs that decide between
// badge, rail and no signal. The tile is tested through taps on its row, through menu choices by
// id, and through the child widgets it creates, which are found by object name. The thumbnail gets
// its pictures from a fetch function supplied by the test, so loading needs no network.
TEST(ProjectRowTexts, OrdinalMetaAndBadgeCount) {
  // The index counts from zero and the text from one, padded to two digits: 8 gives "09", 9 gives
  // "10", and 99 simply grows to "100".
  EXPECT_EQ(terminalPickerOrdinal(0), QStringLiteral("01"));
  EXPECT_EQ(terminalPickerOrdinal(8), QStringLiteral("09"));
  EXPECT_EQ(terminalPickerOrdinal(9), QStringLiteral("10"));
  EXPECT_EQ(terminalPickerOrdinal(99), QStringLiteral("100"));
  EXPECT_EQ(terminalPickerOrdinal(122), QStringLiteral("123"));
  // Missing and blank texts are left out along with their separator. The two spaces after the dot
  // are the separator's own and the one that " 5m " starts with.
  EXPECT_EQ(terminalPickerMeta({QStringLiteral("3 panes"), std::nullopt, QStringLiteral("   "), QStringLiteral(" 5m ")}),
            QStringLiteral("3 panes ·  5m ")) << "kept texts are not trimmed";
  EXPECT_EQ(terminalPickerMeta({}), QString());
  // A count of 1 gives no text, because the badge alone already says it. From 10 on the text stays
  // at "9+".
  const std::pair<int, const char*> counts[] = {{0, ""}, {1, ""}, {2, "2"}, {9, "9"}, {10, "9+"}, {250, "9+"}};
  for (const auto& [count, text] : counts) EXPECT_EQ(unreadBadgeCountText(count), QString::fromUtf8(text)) << count;
}

TerminalSessionTileData projectRowData(int unread, bool live) {
  TerminalSessionTileData d;
  d.index = terminalPickerOrdinal(2);
  d.name = QStringLiteral("api");
  d.meta = terminalPickerMeta({QStringLiteral("3 work items"), QStringLiteral("5m")});
  d.machineName = QStringLiteral("studio");
  d.accent = QColor::fromRgba(0xFF06B6D4);
  d.tint = QColor(255, 255, 255, 8);
  d.unreadCount = unread;
  d.live = live;
  return d;
}

TEST(TerminalSessionTile, TapsFoldOrOpenAndLongPressDeletes) {
  // Lets the long press below run without real waiting.
  FakeClock clock;
  testing::WidgetHarness harness;
  int opened = 0, deleted = 0, renamed = 0, added = 0;
  auto* bare = harness.mount(new TerminalSessionTile(projectRowData(0, false), {}));
  bare->onOpen = [&] { ++opened; };
  bare->onDelete = [&] { ++deleted; };
  bare->onRename = [&] { ++renamed; };
  bare->onAddWorkItem = [&] { ++added; };
  EXPECT_EQ(bare->kicker(), QStringLiteral("PROJECT · studio"));
  EXPECT_FALSE(bare->hasExpandButton());
  // Lets the layout finish, so that the click at (5, 5) lands on a row with its real size.
  harness.settle();
  QTest::mouseClick(bare->row(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(opened, 1) << "no pane children: the tap opens";
  QTest::mousePress(bare->row(), Qt::LeftButton, {}, QPoint(5, 5));
  clock.advance(600ms);
  // The release after a long press must not open the project as well. The opened count, still 1
  // further down, confirms it.
  QTest::mouseRelease(bare->row(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(deleted, 1);
  bare->choose(QStringLiteral("rename"));
  // This id leads to the add-work-item callback, despite its name.
  bare->choose(QStringLiteral("create_pane"));
  bare->choose(QStringLiteral("delete"));
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(added, 1);
  // One from the long press and one from the menu.
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(bare->stripes()->active());
  delete bare;

  // A single child widget is enough to turn the row into a foldable one. The opened counter
  // carries on from the first tile, so it must stay at 1.
  auto* folded = harness.mount(new TerminalSessionTile(projectRowData(0, true), {new QLabel(QStringLiteral("pane"))}));
  folded->onOpen = [&] { ++opened; };
  EXPECT_TRUE(folded->hasExpandButton());
  EXPECT_NE(folded->findChild<QWidget*>(QStringLiteral("project-live-rail-layer")), nullptr) << "live: the rail";
  EXPECT_TRUE(folded->stripes()->active());
  QTest::mouseClick(folded->row(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(folded->expanded());
  EXPECT_EQ(opened, 1) << "pane children: the tap unfolds, it does not open";
  // The tooltip names what the next press does, so it offers to hide once the row is unfolded.
  EXPECT_EQ(folded->findChild<QWidget*>(QStringLiteral("project-expand"))->toolTip(), QStringLiteral("Hide work items"));
}

TEST(TerminalSessionTile, TheSignalIsTheBadgeWhenUnreadElseTheRail) {
  testing::WidgetHarness harness;
  struct Row {
    int unread;
    bool live;
    bool badge;
    bool rail;
    const char* count;
  };
  // Unread beats live: with 1 unread and live set, only the badge shows. That row also has a badge
  // without a number, while 12 unread shows "9+".
  const Row rows[] = {{0, false, false, false, nullptr}, {0, true, false, true, nullptr}, {1, true, true, false, nullptr},
                      {4, false, true, false, "4"},      {12, true, true, false, "9+"}};
  for (const Row& r : rows) {
    auto* tile = harness.mount(new TerminalSessionTile(projectRowData(r.unread, r.live), {}));
    EXPECT_EQ(tile->findChild<QWidget*>(QStringLiteral("project-unread-badge")) != nullptr, r.badge) << r.unread;
    EXPECT_EQ(tile->findChild<QWidget*>(QStringLiteral("project-live-rail-layer")) != nullptr, r.rail) << r.unread;
    auto* count = tile->findChild<QLabel*>(QStringLiteral("project-unread-count"));
    // A missing count label and an empty one compare the same here, so either is accepted where no
    // number is expected.
    EXPECT_EQ(count ? count->text() : QString(), r.count ? QString::fromUtf8(r.count) : QString()) << r.unread;
    delete tile;
  }
}

// A tile given new data in place shows the signal a tile built from them shows, from
// whichever signal it showed before; a project of another name needs a new tile.
TEST(TerminalSessionTile, NewDataInPlaceShowTheSignalOfABuiltTile) {
  testing::WidgetHarness harness;
  struct Look {
    int unread;
    bool live;
  };
  const Look looks[] = {{0, false}, {0, true}, {1, true}, {4, false}, {12, true}};
  // Sums up the visible signal in one string, so that two tiles can be compared in one go. The
  // search goes by existence and finds hidden children too, so setData must really remove the old
  // signal's widgets before it returns, not just hide them.
  auto shows = [](TerminalSessionTile* tile) {
    auto* count = tile->findChild<QLabel*>(QStringLiteral("project-unread-count"));
    return QStringLiteral("badge=%1 rail=%2 count=%3 stripes=%4")
        .arg(tile->findChild<QWidget*>(QStringLiteral("project-unread-badge")) != nullptr)
        .arg(tile->findChild<QWidget*>(QStringLiteral("project-live-rail-layer")) != nullptr)
        .arg(count ? count->text() : QString())
        .arg(tile->stripes()->active());
  };
  // Runs all 25 ordered pairs of the five looks, including each look to itself, since leftovers
  // depend on which signal was there before.
  for (const Look& from : looks) {
    for (const Look& to : looks) {
      auto* built = harness.mount(new TerminalSessionTile(projectRowData(to.unread, to.live), {}));
      auto* kept = harness.mount(new TerminalSessionTile(projectRowData(from.unread, from.live), {}));
      ASSERT_TRUE(kept->setData(projectRowData(to.unread, to.live)));
      EXPECT_EQ(shows(kept), shows(built)) << from.unread << "/" << from.live << " -> " << to.unread << "/" << to.live;
      delete built;
      delete kept;
    }
  }
  auto* tile = harness.mount(new TerminalSessionTile(projectRowData(0, false), {}));
  TerminalSessionTileData other = projectRowData(0, false);
  other.name = QStringLiteral("web");
  // A refusal must leave the tile untouched, so that the caller can replace it; the old name is
  // checked next.
  EXPECT_FALSE(tile->setData(other));
  EXPECT_EQ(tile->data().name, QStringLiteral("api"));
}

TEST(TerminalSessionTile, AThumbnailThatFailsShowsTheMosaicAndANewOneKeepsTheOldPicture) {
  testing::WidgetHarness harness;
  // The fetch only stores its callbacks, so the test decides when each load ends and how. They are
  // kept in request order: 0 belongs to a.png and 1 to b.png.
  std::vector<std::function<void(std::optional<QImage>)>> pending;
  ThumbnailFetch fetch = [&](const QUrl&, std::function<void(std::optional<QImage>)> done) {
    pending.push_back(std::move(done));
  };
  auto* thumb = harness.mount(new SessionThumbnailLeading(QUrl(QStringLiteral("https://hub/a.png")), Qt::cyan, fetch));
  // Stops the test here if nothing was requested, as indexing the empty vector below would be
  // undefined.
  ASSERT_EQ(pending.size(), 1u);
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  pending[0](red);
  EXPECT_TRUE(thumb->hasPicture());
  thumb->setUrl(QUrl(QStringLiteral("https://hub/b.png")));
  EXPECT_TRUE(thumb->hasPicture()) << "the previous picture stays while the next loads";
  // An empty result is how a fetch reports failure.
  pending[1](std::nullopt);
  EXPECT_TRUE(thumb->failed());

  auto* column = harness.mount(new QWidget);
  column->resize(420, 200);
  auto* layout = new QVBoxLayout(column);
  // The first tile has 12 unread and is live, so it shows the "9+" badge. The second is only live
  // and shows the rail, which puts both signals in one picture.
  TerminalSessionTileData d = projectRowData(12, true);
  d.current = true;
  layout->addWidget(new TerminalSessionTile(d, {}, fetch));
  layout->addWidget(new TerminalSessionTile(projectRowData(0, true), {}, fetch));
  layout->addStretch();
  // Comes after the tiles were added, so that the walk down the tree reaches them.
  applyThemeToTree(column, AppTheme::dark());
  column->setPalette(AppTheme::dark().palette());
  column->setAutoFillBackground(true);
  harness.settle();
  EXPECT_FALSE(harness.renderToPng(QStringLiteral("project_rows_with_9plus_badge"), column).isEmpty());
}

}  // namespace
}  // namespace wendrake
