// The virtualised slice store and the rules of the virtualised render: keys,
// remembering and trimming, links, the local surface, rebasing and clearing.
#include <gtest/gtest.h>

#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/screens/terminal/terminal_virtualized_slices.h"
#include "app/services/terminal/terminal_scroll_anchor.h"

namespace wendrake {
namespace {

// Checks the slice store and the scroll arithmetic around it without a screen, a daemon or a
// clock. Slices built by one helper go into a fresh store, and the lines, links, bottom lines and
// surfaces are read back under a viewport key made of connection, pane, generation, columns and
// rows. Slices that differ only in line range therefore share one key and merge, while a new row
// count or generation opens another. The last test calls static rules with plain numbers and needs
// no store.
const QString kConn = QStringLiteral("c1");
// A literal pane id, not a placeholder: "%1" inside the expected key strings is this id, as
// `arg()` is never called on them.
const QString kPane = QStringLiteral("%1");

// A slice of numbered lines "L<n>" from `start` to `end` at 80 columns.
VirtualizedSliceEntry numberedSlice(int start, int end, int rows, int historySize, qint64 generation = 1,
                                    int rowsFromBottom = 0) {
  // Joined without a trailing newline, the content has exactly end - start + 1 lines, so line i of
  // the text is absolute line start + i.
  QStringList lines;
  for (int i = start; i <= end; ++i) lines << QStringLiteral("L%1").arg(i);
  VirtualizedSliceEntry e;
  e.connectionId = kConn;
  e.paneId = kPane;
  e.attachGeneration = generation;
  e.cols = 80;
  e.rows = rows;
  e.rowsFromBottom = rowsFromBottom;
  e.historySize = historySize;
  e.startLine = start;
  e.endLine = end;
  e.content = lines.join(QLatin1Char('\n'));
  // The hash comes from the range alone, so a test that alters content or links afterwards keeps
  // the same hash.
  e.contentHash = QStringLiteral("h%1-%2").arg(start).arg(end);
  return e;
}

// Columns are fixed at 80 to match numberedSlice; a lookup finds a slice only if rows and
// generation agree too.
QString keyAt(int rows, qint64 generation = 1) {
  return VirtualizedSliceEntry::viewportKey(kConn, kPane, generation, 80, rows);
}

TEST(VirtualizedSliceStoreTest, KeysAndBottomLine) {
  EXPECT_EQ(keyAt(24), QStringLiteral("c1::%1::gen:1::80:24"));
  // History 10 plus 24 rows puts the bottom at 10 + 24 - 1 = 33, which is also the end line.
  const VirtualizedSliceEntry e = numberedSlice(10, 33, 24, 10);
  EXPECT_EQ(e.key(), QStringLiteral("c1::%1::gen:1::80:24::10:33"));
  EXPECT_EQ(e.bottomLine(), 33);
  // With no rows the end line decides: 33 stays 33, but 5, which is below the history size of 10,
  // gives 0.
  VirtualizedSliceEntry noRows = e;
  noRows.rows = 0;
  EXPECT_EQ(noRows.bottomLine(), 33);
  noRows.endLine = 5;
  EXPECT_EQ(noRows.bottomLine(), 0);
  EXPECT_EQ(e.withAttachGeneration(5).attachGeneration, 5);
}

TEST(VirtualizedSliceStoreTest, RemembersRowsWithinTheSliceAndBoundsEntriesAndLines) {
  VirtualizedSliceStore store;
  // Fewer rows than lines: only those stored; rows past the end line are ignored.
  VirtualizedSliceEntry shortSlice = numberedSlice(0, 9, 24, 0);
  shortSlice.content = QStringLiteral("a\nb\nc");
  shortSlice.endLine = 1;
  store.remember(shortSlice);
  const VirtualizedLineMap* lines = store.lines(keyAt(24));
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->size(), 2u);
  EXPECT_EQ(lines->at(1), QStringLiteral("b"));

  // The 181st entry pushes out the oldest; remembering one again makes it newest.
  VirtualizedSliceStore many;
  // One row each keeps all entries under a single viewport key, so only the entry limit is at work
  // here, not the limit on geometries per pane.
  for (int i = 0; i < 181; ++i) many.remember(numberedSlice(i, i, 1, i));
  EXPECT_EQ(many.sliceCount(), 180);
  EXPECT_EQ(many.slices().front().startLine, 1);
  many.remember(numberedSlice(1, 1, 1, 1));
  EXPECT_EQ(many.sliceCount(), 180);
  EXPECT_EQ(many.slices().back().startLine, 1);

  // A latest bottom line of 9000 drops lines 0..999; no key holds more than 8000.
  VirtualizedSliceStore trimmed;
  trimmed.remember(numberedSlice(0, 8999, 24, 8976));
  const VirtualizedLineMap* kept = trimmed.lines(keyAt(24));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size(), 8000u);
  EXPECT_EQ(kept->begin()->first, 1000);
}

TEST(VirtualizedSliceStoreTest, LinksReplaceTheMatchesOfEveryLineTheSliceCovers) {
  VirtualizedSliceStore store;
  VirtualizedSliceEntry first = numberedSlice(0, 3, 4, 0);
  first.links = QList<TerminalLinkCandidate>{{QStringLiteral("/a"), false, false, {{0, 0, 2}}},
                                             {QStringLiteral("/b"), false, false, {{2, 1, 3}}}};
  store.remember(first);
  ASSERT_NE(store.links(keyAt(4)), nullptr);
  EXPECT_EQ(store.links(keyAt(4))->size(), 2u);

  // The helper leaves `links` unset, which differs from a list that names no match for a line.
  VirtualizedSliceEntry withoutList = numberedSlice(0, 3, 4, 0);
  store.remember(withoutList);
  EXPECT_EQ(store.links(keyAt(4))->size(), 2u) << "a slice without a list leaves the matches alone";

  VirtualizedSliceEntry second = numberedSlice(0, 3, 4, 0);
  second.links = QList<TerminalLinkCandidate>{{QStringLiteral("/c"), false, true, {{2, 0, 1}}}};
  store.remember(second);
  const VirtualizedLinkMap& map = *store.links(keyAt(4));
  ASSERT_EQ(map.size(), 1u) << "line 0 lost its match";
  EXPECT_EQ(map.at(2), (QList<TerminalLineLinkMatch>{{0, 1, false, QStringLiteral("/c")}}));
}

TEST(VirtualizedSliceStoreTest, TheLocalSurfaceHoldsUpToEighteenScreensAroundTheWindow) {
  VirtualizedSliceStore store;
  // 1024 lines are stored, more than the 18 * 24 = 432 a surface may hold; at offset 0 it
  // therefore starts at 10023 - 432 + 1 = 9592.
  store.remember(numberedSlice(9000, 10023, 24, 10000));
  const std::optional<VirtualizedLocalSurface> s = store.buildLocalSurface(keyAt(24), 24, 0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->firstLine, 9592);
  EXPECT_EQ(s->lastLine, 10023);
  EXPECT_EQ(s->bottomLine, 10023);
  EXPECT_TRUE(s->text.startsWith(QStringLiteral("L9592\n")));
  EXPECT_TRUE(s->text.endsWith(QStringLiteral("\nL10023")));
  EXPECT_TRUE(s->covers(10023, 100, 24));

  // A window with a missing line gives no surface.
  VirtualizedSliceStore gap;
  gap.remember(numberedSlice(10000, 10010, 24, 10000));
  gap.remember(numberedSlice(10012, 10023, 24, 10000));
  EXPECT_FALSE(gap.buildLocalSurface(keyAt(24), 24, 0).has_value());

  // The span the view may scroll locally: rows + clamp(rows, 24, 96).
  EXPECT_FALSE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(0, 46, 24));
  EXPECT_TRUE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(0, 47, 24));
  EXPECT_FALSE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(0, 294, 200));
  EXPECT_TRUE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(0, 295, 200));
}

TEST(VirtualizedSliceStoreTest, CachedLookupByRangeOrByOffset) {
  VirtualizedSliceStore store;
  store.remember(numberedSlice(76, 99, 24, 76, 1, 0));
  // The bottom line is 76 + 24 - 1 = 99, so 50 rows up the window is 26 to 49, this slice's range.
  store.remember(numberedSlice(26, 49, 24, 76, 1, 50));
  const auto at50 = store.cachedSlice(kConn, kPane, 1, 80, 24, 50);
  ASSERT_TRUE(at50.has_value());
  EXPECT_EQ(at50->startLine, 26);
  EXPECT_FALSE(store.cachedSlice(kConn, kPane, 1, 80, 24, 10).has_value());
  EXPECT_FALSE(store.cachedSlice(kConn, kPane, 2, 80, 24, 50).has_value()) << "another generation";
}

TEST(VirtualizedSliceStoreTest, RebasingMovesThePanesKeysAndKeepsValuesAlreadyThere) {
  VirtualizedSliceStore store;
  store.remember(numberedSlice(0, 23, 24, 0, 3));
  store.rebaseGeneration(kConn, kPane, 3);
  EXPECT_TRUE(store.latestBottomLine(keyAt(24, 3)).has_value()) << "same generation: unchanged";

  // Both generations now have a latest bottom line, 23 under 3 and 123 under 5, so the rebase
  // below meets a collision.
  store.remember(numberedSlice(100, 123, 24, 100, 5));
  store.rebaseGeneration(kConn, kPane, 5);
  EXPECT_FALSE(store.latestBottomLine(keyAt(24, 3)).has_value());
  EXPECT_EQ(store.latestBottomLine(keyAt(24, 5)), 123) << "the value under the new key stays";
  for (const VirtualizedSliceEntry& e : store.slices()) EXPECT_EQ(e.attachGeneration, 5);
  // Both slices survive the move because their ranges, 0:23 and 100:123, still give them different
  // keys.
  EXPECT_EQ(store.sliceCount(), 2);
}

TEST(VirtualizedSliceStoreTest, APaneKeepsItsThreeNewestGeometriesAndClearingForgetsIt) {
  VirtualizedSliceStore store;
  // Each row count makes its own viewport key; the fourth evicts the 20-row geometry with its
  // lines, bottom line and slice.
  for (int rows : {20, 21, 22, 23}) store.remember(numberedSlice(0, rows - 1, rows, 0));
  EXPECT_EQ(store.geometryKeysOfPane(kConn, kPane), (QStringList{keyAt(21), keyAt(22), keyAt(23)}));
  EXPECT_EQ(store.lines(keyAt(20)), nullptr);
  EXPECT_FALSE(store.latestBottomLine(keyAt(20)).has_value());
  EXPECT_EQ(store.sliceCount(), 3);

  // A fetch key extends the viewport key with a suffix and a deferred pane has no geometry at all,
  // so clearing must match more than exact viewport keys.
  store.fetchesInFlight.insert(keyAt(23) + QStringLiteral("::rows:0"));
  store.deferredPanes.insert(QStringLiteral("c1::%1"));
  const QStringList removed = store.clear(kConn, kPane);
  EXPECT_EQ(removed.size(), 3);
  EXPECT_EQ(store.sliceCount(), 0);
  EXPECT_TRUE(store.fetchesInFlight.empty());
  EXPECT_TRUE(store.deferredPanes.empty());
  EXPECT_EQ(store.lines(keyAt(23)), nullptr);
}

TEST(VirtualizedRenderRulesTest, LowerFramesGrowthAndTheWheel) {
  // A bottom line 200 below the latest (24 rows): dropped unless authoritative.
  using Action = VirtualizedLowerCoordinateFrameAction;
  const std::optional<QString> attached = kPane;
  // Authority needs both the attached pane and a suitable source: a prefetch fails on the source,
  // pane "%2" on the pane.
  EXPECT_FALSE(VirtualizedRenderRules::isAuthoritative(kPane, attached, QStringLiteral("fetch-prefetch-older")));
  EXPECT_TRUE(VirtualizedRenderRules::isAuthoritative(kPane, attached, QStringLiteral("content-stream")));
  EXPECT_FALSE(VirtualizedRenderRules::isAuthoritative(QStringLiteral("%2"), attached, QStringLiteral("content-stream")));
  EXPECT_EQ(VirtualizedScrollbackAnchor::lowerCoordinateFrameAction(false, 9823, 10023, 24), Action::drop);
  EXPECT_EQ(VirtualizedScrollbackAnchor::lowerCoordinateFrameAction(true, 9823, 10023, 24), Action::reset);
  // Only 128 lines below the latest, the frame is accepted even without authority.
  EXPECT_EQ(VirtualizedScrollbackAnchor::lowerCoordinateFrameAction(false, 9895, 10023, 24), Action::accept);

  struct Growth {
    int offset;
    int growth;
    qint64 msSinceScroll;
    std::optional<int> expected;
  };
  for (const Growth& g : {Growth{100, 30, 10'000, 130}, Growth{100, 30, 1000, 130}, Growth{10, 600, 1000, std::nullopt},
                          Growth{10, 600, 3000, 610}, Growth{0, 30, 10'000, std::nullopt}}) {
    EXPECT_EQ(VirtualizedRenderRules::offsetAfterGrowth(g.offset, 1000, 1000 + g.growth, 24, g.msSinceScroll), g.expected)
        << g.offset << " +" << g.growth << " after " << g.msSinceScroll;
  }

  // Wheeling past the top stops at the oldest window.
  EXPECT_EQ(VirtualizedRenderRules::offsetAfterWheel(9990, 30, 10023, 24), 10000);
  EXPECT_EQ(VirtualizedRenderRules::offsetAfterWheel(100, 30, 10023, 24), 130);
  EXPECT_EQ(VirtualizedRenderRules::offsetAfterWheel(20, -50, 10023, 24), 0);
  // Without a known bottom line there is no upper limit to apply, so the sum stands.
  EXPECT_EQ(VirtualizedRenderRules::offsetAfterWheel(20000, 3, std::nullopt, 24), 20003);
}

}  // namespace
}  // namespace wendrake
