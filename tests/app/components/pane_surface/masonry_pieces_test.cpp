// The masonry arithmetic and the card catalog as tables.
#include <gtest/gtest.h>

#include "app/components/pane_surface/masonry_stream_view.h"
#include "app/components/pane_surface/native_card_catalog.h"

namespace wendrake {
namespace {

// Checks the card catalog and the masonry layout arithmetic through plain function calls, without
// a container or widgets. The catalog turns a requested variant and a resource tier into the
// variant to show. The layout functions turn a width into a column count, a relative height into a
// card height, and a list of items into column indexes.
TEST(NativeCardCatalogTest, VariantsStepDownToWhatTheTierAllows) {
  struct Row {
    const char* requested;
    ResourceTier tier;
    const char* shown;
  };
  const Row rows[] = {
      {"terminal.rich", ResourceTier::live, "terminal.rich"},
      {"terminal.rich", ResourceTier::warm, "terminal.snapshot"},
      {"terminal.rich", ResourceTier::snapshot, "terminal.snapshot"},
      {"terminal.rich", ResourceTier::digest, "terminal.digest"},
      {"terminal.live", ResourceTier::live, "terminal.live"},
      {"terminal.live", ResourceTier::warm, "terminal.snapshot"},
      {"terminal.snapshot", ResourceTier::live, "terminal.snapshot"},  // never raised
      {"terminal.digest", ResourceTier::live, "terminal.digest"},
      {"terminal.bogus", ResourceTier::live, "terminal.digest"},
      {"", ResourceTier::warm, "terminal.digest"},
      {"terminal.rich@2.1", ResourceTier::live, "terminal.digest"},  // an id, not a ref text
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NativeCardCatalog::resolve(QString::fromLatin1(row.requested), row.tier), QString::fromLatin1(row.shown))
        << row.requested << " under " << surfaceName(row.tier).toStdString();
  }
  // The version numbers 9, 9 play no part in the result: the id alone gives the same step down as
  // the warm row above.
  EXPECT_EQ(NativeCardCatalog::resolveRef(VersionedRef{"terminal.rich", 9, 9}, ResourceTier::warm), "terminal.snapshot");
}

TEST(MasonryStreamTest, ColumnsFollowTheWidthUnlessSet) {
  struct Row {
    double width;
    int setting;
    int columns;
  };
  // A setting of 0 means automatic, with steps at 720 and 1100 that belong to the wider side. A
  // positive setting wins at either extreme, so 300 wide still gets 5 columns.
  for (const Row row : {Row{1099, 0, 3}, Row{1100, 0, 4}, Row{719, 0, 2}, Row{720, 0, 3}, Row{300, 5, 5},
                        Row{2000, 5, 5}, Row{2000, 1, 1}}) {
    EXPECT_EQ(masonryColumnsFor(row.width, row.setting), row.columns) << row.width << "/" << row.setting;
  }
}

TEST(MasonryStreamTest, CardHeightsAreClamped) {
  // The first two inputs land on the limits 144 and 192; 0.75 falls between them and gives 168.
  EXPECT_EQ(masonryCardHeight(0.2), 144);
  EXPECT_EQ(masonryCardHeight(1.4), 192);
  EXPECT_EQ(masonryCardHeight(0.75), 168);
}

TEST(MasonryStreamTest, ItemsGoToTheLowestColumnLeftmostOnATie) {
  auto item = [](int order, double h) {
    LayoutItem i;
    i.order = order;
    i.rect.height = h;
    i.pane.paneId = QString::number(order);
    return i;
  };
  // The first three items fill columns 0, 1 and 2 to heights 1.0, 0.5 and 0.5. Item 3 then finds
  // columns 1 and 2 tied and takes the left one.
  EXPECT_EQ(masonryColumnsOf({item(0, 1.0), item(1, 0.5), item(2, 0.5), item(3, 0.75)}, 3), (QList<int>{0, 1, 2, 1}));
  // Order decides, not list position; a height that is not positive counts as 1.
  EXPECT_EQ(masonryColumnsOf({item(1, 0.5), item(0, 0), item(2, 0.2)}, 2), (QList<int>{0, 1, 1}));
}

}  // namespace
}  // namespace wendrake
