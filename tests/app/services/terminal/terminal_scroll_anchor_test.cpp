/*
 * Checks how a scroll position survives changes to the rows around it, and the rules for
 * scrollback coordinates, cache keys, scroll ownership and follow animation. Capture turns a pixel
 * offset into a row and remembers the text there; resolving compares that with new rows and
 * reports both the row and the strategy that found it. The remaining tests are mostly tables of
 * limits, with values on both sides of each threshold.
 */
#include <gtest/gtest.h>

#include "app/services/terminal/terminal_scroll_anchor.h"

namespace wendrake {
namespace {

// Numbering makes every row unique, so a fingerprint can match in one place only.
QStringList anchorDoc(int count, const QString& stem = QStringLiteral("line ")) {
  QStringList lines;
  for (int i = 0; i < count; ++i) lines.append(stem + QString::number(i));
  return lines;
}

TEST(TerminalScrollAnchorTest, CaptureClampsAndFindsLeadingRows) {
  const QStringList doc = anchorDoc(10);
  // A row height of 0 gives row 0 rather than a division by zero.
  EXPECT_EQ(TerminalScrollAnchor::capture(3, doc, 0, 500).row, 0);
  // 10,000 / 20 is row 500, clamped to the last row, 9. Only one row is left from there, so the
  // fingerprint has one entry instead of four.
  const auto past = TerminalScrollAnchor::capture(3, doc, 20, 10'000);
  EXPECT_EQ(past.row, 9);
  EXPECT_EQ(past.fingerprint, QStringList{"line 9"});
  EXPECT_EQ(past.historyRows, 3);
  EXPECT_EQ(past.totalRows, 10);

  // 45 / 20 rounds down to row 2. The fingerprint is the four rows from there, while the leading
  // rows are taken from the top of the document.
  const auto mid = TerminalScrollAnchor::capture(0, doc, 20, 45);
  EXPECT_EQ(mid.row, 2);
  EXPECT_EQ(mid.fingerprint, (QStringList{"line 2", "line 3", "line 4", "line 5"}));
  EXPECT_EQ(mid.leadingRows, (QStringList{"line 0", "line 1", "line 2", "line 3"}));

  // The search for leading text gives up before row 70, so the text there is not found and
  // firstNonBlankRow stays at 0.
  QStringList blank(70, QStringLiteral("   "));
  blank.append(QStringLiteral("late text"));
  const auto none = TerminalScrollAnchor::capture(0, blank, 20, 0);
  EXPECT_TRUE(none.leadingRows.isEmpty());
  EXPECT_EQ(none.firstNonBlankRow, 0);
  EXPECT_FALSE(none.hasContentFingerprint());

  // Rows of spaces count as blank, so the first text is at index 2.
  QStringList leading{"", " ", "first", "second"};
  EXPECT_EQ(TerminalScrollAnchor::capture(0, leading, 20, 0).firstNonBlankRow, 2);
  EXPECT_TRUE(TerminalScrollAnchor::capture(0, {}, 20, 0).fingerprint.isEmpty());
}

TEST(TerminalScrollAnchorTest, ResolveStrategies) {
  const QStringList doc = anchorDoc(100);
  // An offset of 800 with 20 per row anchors row 40, with 50 history rows above the screen.
  const auto anchor = TerminalScrollAnchor::capture(50, doc, 20, 40 * 20);
  using S = TerminalAnchorStrategy;

  EXPECT_EQ(resolveTerminalAnchorRow(anchor, 60, {}), (TerminalAnchorResolution{0, S::fallback}));
  EXPECT_EQ(resolveTerminalAnchorRow(anchor, 50, doc), (TerminalAnchorResolution{40, S::unchanged}));

  // Ten rows were added on top and the history count grew from 50 to 60, so the row moves by that
  // difference, from 40 to 50.
  QStringList prepended = anchorDoc(10, QStringLiteral("new "));
  prepended.append(doc);
  EXPECT_EQ(resolveTerminalAnchorRow(anchor, 60, prepended), (TerminalAnchorResolution{50, S::prepend}));

  // Three rows were added but the history count did not change, so only the text can show that row
  // 40 is now at 43.
  QStringList moved = anchorDoc(3, QStringLiteral("moved "));
  moved.append(doc);
  EXPECT_EQ(resolveTerminalAnchorRow(anchor, 50, moved), (TerminalAnchorResolution{43, S::fingerprint}));
}

TEST(TerminalScrollAnchorTest, BlankFingerprintFallsBackToShift) {
  QStringList doc = anchorDoc(5);
  for (int i = 0; i < 20; ++i) doc.append(QString());
  // Row 10 lies among the blank rows 5 to 24, so its own text cannot identify it.
  const auto anchor = TerminalScrollAnchor::capture(0, doc, 20, 10 * 20);
  ASSERT_FALSE(anchor.hasContentFingerprint());

  // The leading rows are found two rows further down, and that shift is applied to the anchor: 10
  // + 2 = 12.
  QStringList shifted{"a", "b"};
  shifted.append(doc);
  EXPECT_EQ(resolveTerminalAnchorRow(anchor, 0, shifted), (TerminalAnchorResolution{12, TerminalAnchorStrategy::fallback}));
  // Clamped into a shorter document, and no shift when the leading rows are gone.
  EXPECT_EQ(resolveTerminalAnchorRow(anchor, 0, QStringList(4, QString())),
            (TerminalAnchorResolution{3, TerminalAnchorStrategy::fallback}));
}

TEST(TerminalScrollAnchorTest, NearestMatchPrefersLongerThenNearerThenEarlier) {
  QStringList lines(40, QStringLiteral("x"));
  // Candidate 20: a two-row match at 15 (distance 5) and one at 23 (distance 3).
  lines[15] = "p";
  lines[16] = "q";
  lines[23] = "p";
  lines[24] = "q";
  // Only "p" and "q" match at either place, so the lengths are equal and the nearer row, 23, wins
  // over 15.
  EXPECT_EQ(_searchNearestMatch({"p", "q", "r"}, lines, {20}), 23);
  // A three-row match farther away beats them.
  lines[2] = "p";
  lines[3] = "q";
  lines[4] = "r";
  // The match at row 2 is 18 rows from the candidate but covers all three rows, and length counts
  // before distance.
  EXPECT_EQ(_searchNearestMatch({"p", "q", "r"}, lines, {20}), 2);
  // Equal length and distance: the earlier one.
  QStringList tie(20, QStringLiteral("x"));
  tie[8] = "p";
  tie[12] = "p";
  EXPECT_EQ(_searchNearestMatch({"p"}, tie, {10}), 8);
  EXPECT_EQ(_searchNearestMatch({}, tie, {10}), std::nullopt);
  EXPECT_EQ(_searchNearestMatch({"zz"}, tie, {10}), std::nullopt);

  // The search reaches a limited distance from the candidate: 400 rows away finds nothing, while
  // 320 rows away is found both above and below.
  QStringList far(1000, QStringLiteral("x"));
  far[100] = "p";
  far[900] = "p";
  EXPECT_EQ(_searchNearestMatch({"p"}, far, {500}), std::nullopt);
  EXPECT_EQ(_searchNearestMatch({"p"}, far, {420}), 100);
  EXPECT_EQ(_searchNearestMatch({"p"}, far, {580}), 900);
}

TEST(TerminalScrollAnchorTest, VirtualizedCoordinateRules) {
  using A = VirtualizedLowerCoordinateFrameAction;
  struct Row {
    bool authoritative;
    int frameBottom;
    std::optional<int> shown;
    int viewRows;
    A expected;
  };
  // A frame may end somewhat above the shown bottom. At 24 view rows the allowance is 128, so 1000
  // - 128 = 872 is accepted and 871 is not; at 40 view rows it is 160, so 840 passes. Beyond that,
  // an authoritative frame resets the view and another is dropped. With nothing shown yet there is
  // nothing to compare, so the frame is accepted.
  const Row rows[] = {
      {false, 0, std::nullopt, 24, A::accept}, {false, 872, 1000, 24, A::accept}, {false, 871, 1000, 24, A::drop},
      {true, 871, 1000, 24, A::reset},         {true, 840, 1000, 40, A::accept},  {true, 839, 1000, 40, A::reset},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VirtualizedScrollbackAnchor::lowerCoordinateFrameAction(r.authoritative, r.frameBottom, r.shown, r.viewRows),
              r.expected)
        << r.frameBottom << " rows " << r.viewRows;
  }

  // The first argument must exceed a limit that grows with the view, 128 at 24 rows and 512 at
  // 200. The second must lie between 1 and the view height, so 0 and 25 fail at 24 rows.
  EXPECT_FALSE(VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(128, 10, 24));
  EXPECT_TRUE(VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(129, 10, 24));
  EXPECT_FALSE(VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(129, 25, 24));
  EXPECT_FALSE(VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(129, 0, 24));
  EXPECT_FALSE(VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(512, 10, 200));
  EXPECT_TRUE(VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(513, 10, 200));

  // Both bounds are inclusive, so 100 to 100 + needed - 1 holds exactly the needed rows. The
  // margin beyond the view is 24 rows for the two smaller views and 96 for the largest.
  for (auto [viewRows, needed] : {std::pair{24, 48}, {10, 34}, {200, 296}}) {
    EXPECT_TRUE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(100, 100 + needed - 1, viewRows)) << viewRows;
    EXPECT_FALSE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(100, 100 + needed - 2, viewRows)) << viewRows;
  }
  EXPECT_FALSE(VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(10, 5, 1));
}

TEST(TerminalScrollAnchorTest, RebaseGenerationKey) {
  // Only the generation part is replaced; the size and range after it are kept.
  const QString key = QStringLiteral("conn::%3::gen:7::80x24::100-200");
  EXPECT_EQ(VirtualizedScrollbackAnchor::rebaseGenerationKey(key, "conn", "8", "%3"),
            QStringLiteral("conn::%3::gen:8::80x24::100-200"));
  // No new key comes back when the generation is already current, the pane differs, the generation
  // is not a number or is empty, or nothing follows it.
  EXPECT_EQ(VirtualizedScrollbackAnchor::rebaseGenerationKey(key, "conn", "7", "%3"), std::nullopt);
  EXPECT_EQ(VirtualizedScrollbackAnchor::rebaseGenerationKey(key, "conn", "8", "%4"), std::nullopt);
  EXPECT_EQ(VirtualizedScrollbackAnchor::rebaseGenerationKey("conn::%3::gen:x7::80x24", "conn", "8", "%3"),
            std::nullopt);
  EXPECT_EQ(VirtualizedScrollbackAnchor::rebaseGenerationKey("conn::%3::gen:7", "conn", "8", "%3"), std::nullopt);
  EXPECT_EQ(VirtualizedScrollbackAnchor::rebaseGenerationKey("conn::%3::gen:::80", "conn", "8", "%3"), std::nullopt);
}

TEST(TerminalScrollAnchorTest, ScrollOwnerTable) {
  using O = ScrollOwner;
  using M = ScrollbackMode;
  ScrollOwnerInputs base;
  base.hasRemoteScrollHandler = true;
  struct Row {
    const char* name;
    ScrollOwnerInputs in;
    O expected;
  };
  // Each case changes its own copy of the base inputs, so flags do not leak from one row of the
  // table to the next.
  auto with = [&base](auto fn) {
    ScrollOwnerInputs in = base;
    fn(in);
    return in;
  };
  const Row rows[] = {
      {"alt screen with mouse", with([](auto& i) { i.alternateOn = i.mouseReportingOn = i.hasScrollbackHistory = true; }),
       O::PaneOwner},
      {"alt screen prefers local", with([](auto& i) {
         // Preferring local scrolling takes the wheel from the pane, but on the alternate screen
         // the existing history does not become a local surface, so nothing scrolls.
         i.alternateOn = i.mouseReportingOn = i.preferLocalScrollbackScroll = i.hasScrollbackHistory = true;
       }),
       O::NothingScrollable},
      {"auto normal screen with local rows", with([](auto& i) { i.hasLocalScrollableContent = true; }),
       O::LocalSurfaceOwner},
      {"auto nothing local goes to the pane", base, O::PaneOwner},
      {"auto no handler", with([](auto& i) { i.hasRemoteScrollHandler = false; }), O::NothingScrollable},
      {"auto prefers remote", with([](auto& i) {
         i.hasLocalScrollableContent = i.preferRemotePaneScroll = true;
       }),
       O::PaneOwner},
      {"daemon keeps local", with([](auto& i) {
         // The same two flags give the pane in auto mode; in daemon mode local rows win over the
         // remote preference.
         i.scrollbackMode = M::daemon;
         i.hasLocalScrollableContent = i.preferRemotePaneScroll = true;
       }),
       O::LocalSurfaceOwner},
      {"virtualized viewport", with([](auto& i) {
         i.scrollbackMode = M::virtualized;
         i.hasVirtualizedScrollHandler = i.hasLocalScrollableContent = true;
       }),
       O::DaemonViewportOwner},
      {"virtualized local scroll", with([](auto& i) {
         // This flag hands scrolling back to the local rows even though a virtualized handler is
         // present.
         i.scrollbackMode = M::virtualized;
         i.hasVirtualizedScrollHandler = i.virtualizedLocalScroll = i.hasLocalScrollableContent = true;
       }),
       O::LocalSurfaceOwner},
      {"virtualized prefers remote", with([](auto& i) {
         i.scrollbackMode = M::virtualized;
         i.hasVirtualizedScrollHandler = i.preferRemotePaneScroll = true;
       }),
       O::PaneOwner},
  };
  for (const Row& r : rows) EXPECT_EQ(deriveScrollOwner(r.in), r.expected) << r.name;
}

TEST(TerminalScrollAnchorTest, TailFollowDuration) {
  EXPECT_EQ(tailFollowDuration(0, 20), Millis(120));
  EXPECT_EQ(tailFollowDuration(20, 20), Millis(120));
  EXPECT_EQ(tailFollowDuration(100 * 20, 20), Millis(250));
  // Direction does not matter, only distance: five rows up take as long as five rows down. The
  // result stays between 120 ms, already reached at one row, and 250 ms for 100 rows.
  EXPECT_EQ(tailFollowDuration(-5 * 20, 20), Millis(156));
  // A row height of 0 is treated as 20, so an offset of 100 still counts as five rows.
  EXPECT_EQ(tailFollowDuration(5 * 20, 0), Millis(156));
}

}  // namespace
}  // namespace wendrake
