/*
 * Checks the pure decisions made when one terminal frame replaces another: what kind of change it
 * is, whether a sparse repaint is transient, whether a frame's geometry allows caching, and how
 * large the surface is drawn. The cases sit mostly next to a limit, with one input on either side
 * of it, so a shifted threshold shows up as a failure. Nothing is shared between the tests.
 */
#include <gtest/gtest.h>

#include "app/services/terminal/terminal_frame_transition.h"

namespace wendrake {
namespace {

using Kind = TerminalFrameTransitionKind;

TerminalFrameTransition classifyFrames(const QString& prev, const QString& next, int prevRows = 24,
                                       bool prevAlt = false, bool nextAlt = false) {
  // The classifier takes the next frame before the previous one, the reverse of this helper. Both
  // sides have 80 columns and the next frame has 24 rows, so a prevRows other than 24 stands for a
  // resize.
  return classifyTerminalFrameTransition(nextAlt, 80, next, 24, prevAlt, 80, prev, prevRows);
}

TEST(TerminalFrameTransitionTest, SmallFrames) {
  const QString text = QStringLiteral("hello");
  EXPECT_EQ(classifyFrames(text, text), (TerminalFrameTransition{Kind::identical, false, 0}));
  // The same text with a changed alternate-screen flag is not identical, but there is nothing in
  // the text to redraw.
  EXPECT_EQ(classifyFrames(text, text, 24, true), (TerminalFrameTransition{Kind::metadataOnly, false, 0}));
  EXPECT_EQ(classifyFrames(text, text, 30), (TerminalFrameTransition{Kind::resizeReflow, true, 0}));
  // Text that extends the previous frame counts as an append even across a resize; the resize is
  // still reported in the second field.
  EXPECT_EQ(classifyFrames(QString(), text, 30), (TerminalFrameTransition{Kind::append, true, 1}));
  EXPECT_EQ(classifyFrames(QStringLiteral("abc"), QStringLiteral("xyz"), 24, false, true).kind, Kind::fullRedraw);

  const QString base(100, u'a');
  QString forty = base;
  // 40 of 100 characters differ, a ratio of 0.4, which makes a full redraw. The 20 changed further
  // down stay a partial edit, and with a resize the same 0.4 is put down to reflow.
  forty.replace(30, 40, QString(40, u'b'));
  auto t = classifyFrames(base, forty);
  EXPECT_EQ(t.kind, Kind::fullRedraw);
  EXPECT_DOUBLE_EQ(t.changedRatio, 0.4);
  EXPECT_EQ(classifyFrames(base, forty, 30).kind, Kind::resizeReflow);
  QString twenty = base;
  twenty.replace(40, 20, QString(20, u'b'));
  EXPECT_EQ(classifyFrames(base, twenty).kind, Kind::partialEdit);
}

TEST(TerminalFrameTransitionTest, AppendLimitAndLargeFrames) {
  const QString p30(30000, u'a'), p45(45000, u'a');
  EXPECT_EQ(classifyFrames(p30, p30 + QString(10, u'b')).kind, Kind::append);
  // Still a pure extension by 10 characters, but at this size the append check no longer applies
  // and the result falls back to a partial edit.
  EXPECT_EQ(classifyFrames(p45, p45 + QString(10, u'b')).kind, Kind::partialEdit);

  const QString head(2048, u'h');
  const QString big1 = head + QString(70000, u'x');
  // The frames share their first 2048 characters and nothing after them, yet this is a partial
  // edit: for frames this large the shared head and the length difference decide. A difference of
  // 4096 still passes, 4097 does not.
  EXPECT_EQ(classifyFrames(big1, head + QString(70000 + 4096, u'y')).kind, Kind::partialEdit);
  EXPECT_EQ(classifyFrames(big1, head + QString(70000 + 4097, u'y')).kind, Kind::fullRedraw);
  const auto apart = classifyFrames(QString(70000, u'p'), QString(70000, u'q'));
  EXPECT_EQ(apart.kind, Kind::fullRedraw);
  EXPECT_DOUBLE_EQ(apart.changedRatio, 1);
}

TEST(TerminalFrameTransitionTest, TransientRepaints) {
  auto rows = [](int n) {
    QStringList l;
    for (int i = 0; i < n; ++i) l << QStringLiteral("row");
    return l.join(u'\n');
  };
  EXPECT_EQ(filledRowCount(QStringLiteral("  \n \n")), 0);
  // Counts up to the last row with something in it, so the empty row between a and b is included
  // and the trailing ones are not.
  EXPECT_EQ(filledRowCount(QStringLiteral("a\n\nb\n\n")), 3);
  EXPECT_EQ(filledRowCount(QString()), 0);
  EXPECT_EQ(filledRowCount(QStringLiteral("a")), 1);
  EXPECT_EQ(filledRowCount(QStringLiteral("\n\n\x1b[0m \t\r\n \r")), 3) << "an escape counts as filled";
  // Falling from 10 filled rows to 5 is a partial repaint and to 6 is not, so the limit is half
  // the previous count.
  EXPECT_EQ(transientRepaintKind(false, rows(10), false, false, false, rows(5)), TransientRepaintKind::partial);
  EXPECT_EQ(transientRepaintKind(false, rows(10), false, false, false, rows(6)), std::nullopt);
  EXPECT_EQ(transientRepaintKind(false, rows(2), false, false, false, QStringLiteral(" \n")),
            TransientRepaintKind::blank);
  EXPECT_EQ(transientRepaintKind(false, rows(2), true, false, false, QString()), std::nullopt);
  // The previous frame had no filled rows, so there was nothing to lose and a blank successor is
  // not a transient.
  EXPECT_EQ(transientRepaintKind(false, QStringLiteral("\n\n"), false, false, false, QString()), std::nullopt);
  EXPECT_TRUE(shouldDropThinnerCacheReplay(rows(10), true, rows(5)));
  EXPECT_FALSE(shouldDropThinnerCacheReplay(rows(10), false, rows(5)));
}

TEST(TerminalReflowPolicyTest, CacheableGeometry) {
  // A frame wider than the view (100 against 80) cannot be cached, while a narrower one can. Rows
  // must match unless a tolerance is given, and 28 against 24 just fits a tolerance of 4. Unknown
  // frame geometry is accepted, but a view of 3 columns or 4 rows is too small.
  EXPECT_FALSE(TerminalReflowPolicy::canCacheDisplayContent(80, 100, 24, 24));
  EXPECT_TRUE(TerminalReflowPolicy::canCacheDisplayContent(80, 20, 24, 24));
  EXPECT_FALSE(TerminalReflowPolicy::canCacheDisplayContent(80, 80, 28, 24));
  EXPECT_TRUE(TerminalReflowPolicy::canCacheDisplayContent(80, 80, 28, 24, 4));
  EXPECT_TRUE(TerminalReflowPolicy::canCacheDisplayContent(80, std::nullopt, std::nullopt, 24));
  EXPECT_FALSE(TerminalReflowPolicy::canCacheDisplayContent(3, std::nullopt, std::nullopt, 24));
  EXPECT_FALSE(TerminalReflowPolicy::canCacheDisplayContent(80, std::nullopt, std::nullopt, 4));
  EXPECT_FALSE(TerminalReflowPolicy::shouldRejectMismatchedExplicitGeometryFrame(80, 100, 24, false, 24));
  // The same mismatch as above is rejected once the flag is set.
  EXPECT_TRUE(TerminalReflowPolicy::shouldRejectMismatchedExplicitGeometryFrame(80, 100, 24, true, 24));
  EXPECT_TRUE(TerminalReflowPolicy::canCacheVisiblePreview(80, 24, 80, 24, 80, 24));
  EXPECT_FALSE(TerminalReflowPolicy::canCacheVisiblePreview(80, 25, 80, 24, 80, 24));
}

TEST(TerminalSurfaceBoxTest, FillAndNaturalBoxes) {
  // 24 rows of 20 take 480, which leaves 20 of the 500 unused and gives a box of that height. With
  // 481 available no box is set.
  EXPECT_EQ(resolveTerminalSurfaceBox(false, 24, std::nullopt, 500, 20), (TerminalSurfaceBox{480.0, false, {}}));
  EXPECT_EQ(resolveTerminalSurfaceBox(false, 24, std::nullopt, 481, 20), TerminalSurfaceBox{});
  EXPECT_EQ(resolveTerminalSurfaceBox(true, 30, 20, 430, 20).viewRows, 21);
  // 21 rows of 20 would need just 420, yet 422 yields 20, so viewRows is not a plain division of
  // height by row height.
  EXPECT_EQ(resolveTerminalSurfaceBox(true, 30, 20, 422, 20).viewRows, 20);
  EXPECT_EQ(resolveTerminalSurfaceBox(true, 10, std::nullopt, 430, 20), (TerminalSurfaceBox{200.0, true, 10}));
  EXPECT_EQ(resolveTerminalSurfaceBox(true, 0, std::nullopt, 430, 20), TerminalSurfaceBox{});
}

TEST(TerminalSurfaceBoxTest, EffectiveLineCount) {
  QStringList lines;
  for (int i = 0; i < 20; ++i) lines << QStringLiteral("x");
  for (int i = 0; i < 10; ++i) lines << QStringLiteral("  ");
  EXPECT_EQ(effectiveTerminalLineCount(0, 0, 0, 0, lines), 0);
  // 20 filled lines plus 5 give 25; the ten blank lines at the end do not count.
  EXPECT_EQ(effectiveTerminalLineCount(0, 0, 0, 5, lines), 25);
  // The first argument is a zero-based row: row 40 needs 41 lines, which is more than the 25 from
  // the text.
  EXPECT_EQ(effectiveTerminalLineCount(40, 0, 0, 5, lines), 41);
  EXPECT_EQ(effectiveTerminalLineCount(0, 0, 0, 5, {}), 5);
}

}  // namespace
}  // namespace wendrake
