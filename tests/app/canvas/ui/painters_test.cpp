/*
 * Paints a mini map of panes, and a tether between a card and a pane, into a sink that keeps the
 * calls, then compares the kept numbers with ones worked out by hand. No pixels are involved, so
 * positions, radii, widths and alphas can be checked directly. The expectations index into the
 * record, which makes the order of a painter's calls part of the check: a fill before its stroke,
 * the band before its two edge lines. Both painters are also asked, through shouldRepaint, whether
 * a painter with changed inputs differs from an earlier one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/pane_mini_map.h"
#include "app/canvas/ui/tether_painter.h"

namespace wendrake {
namespace {

// What a painter drew, call by call.
struct RecordingSink final : CanvasPaintSink {
  // One record serves four kinds of call; members a call has no value for stay empty or zero. The
  // overrides fill it by position, so a member added or moved here must be added or moved in every
  // push_back below.
  struct Op {
    enum Kind { fill, stroke, band, line } kind;
    QRectF rect;
    double radius = 0;
    double width = 0;
    QColor colour;
    QPolygonF polygon;
    QLinearGradient gradient;
    QPointF from, to;
  };
  std::vector<Op> ops;
  void fillRoundedRect(const QRectF& r, double radius, const QColor& c) override {
    ops.push_back({Op::fill, r, radius, 0, c, {}, {}, {}, {}});
  }
  void strokeRoundedRect(const QRectF& r, double radius, double w, const QColor& c) override {
    ops.push_back({Op::stroke, r, radius, w, c, {}, {}, {}, {}});
  }
  // rect gets only the bounding box; polygon keeps the points in the order given, which the band
  // test compares.
  void fillPolygon(const QPolygonF& p, const QLinearGradient& g) override {
    ops.push_back({Op::band, p.boundingRect(), 0, 0, {}, p, g, {}, {}});
  }
  void strokeLine(const QPointF& a, const QPointF& b, double w, const QColor& c) override {
    ops.push_back({Op::line, {}, 0, w, c, {}, {}, a, b});
  }
};

constexpr double kEps = 1e-9;
const QColor kPainterHue = QColor::fromRgb(0x40, 0x90, 0xF0);
const QColor kOutline = MiniMapPainter::outlineOf(QColor::fromRgb(0x77, 0x80, 0x7F));

void expectRect(const QRectF& got, double x, double y, double w, double h) {
  EXPECT_NEAR(got.x(), x, kEps);
  EXPECT_NEAR(got.y(), y, kEps);
  EXPECT_NEAR(got.width(), w, kEps);
  EXPECT_NEAR(got.height(), h, kEps);
}

TEST(PaneMiniMapTest, BoxesScaledIntoTheMap) {
  const QSizeF size(kMiniMapWidth, kMiniMapHeight);
  {
    RecordingSink sink;
    MiniMapPainter({PaneBox{"%1", 0, 0, 80, 24}}, QStringLiteral("%9"), kPainterHue, kOutline).paint(sink, size);
    ASSERT_EQ(sink.ops.size(), 2u);
    // A lone pane fills the map, so 26 by 18 is the full size that the scaled cases below start
    // from.
    expectRect(sink.ops[0].rect, 0, 0, 26, 18);
    EXPECT_DOUBLE_EQ(sink.ops[0].radius, 1.2) << "one pane: no gap, plain radius";
    // rgb() leaves alpha out, so colour and alpha are checked separately.
    EXPECT_EQ(sink.ops[0].colour.rgb(), kOutline.rgb()) << "an active id matching no box draws the outline";
    EXPECT_NEAR(sink.ops[0].colour.alphaF(), 0.18, 0.01);
    EXPECT_DOUBLE_EQ(sink.ops[1].width, 0.6);
  }
  {
    RecordingSink sink;
    MiniMapPainter({PaneBox{"%1", 0, 0, 80, 24}, PaneBox{"%2", 81, 0, 79, 24}}, QStringLiteral("%2"), kPainterHue, kOutline)
        .paint(sink, size);
    ASSERT_EQ(sink.ops.size(), 4u);
    // The two panes span 160 columns: 80 / 160 * 26 = 13, less a gap of 1, gives 12. The height
    // loses 1 to the gap too.
    expectRect(sink.ops[0].rect, 0, 0, 12, 17);
    // The first pane took a fill and a stroke, so the second starts at index 2. Its left edge is
    // 81 / 160 * 26 = 13.1625 and its width 79 / 160 * 26 - 1 = 11.8375.
    expectRect(sink.ops[2].rect, 13.1625, 0, 11.8375, 17);
    EXPECT_DOUBLE_EQ(sink.ops[2].radius, 1.4);
    EXPECT_EQ(sink.ops[2].colour.rgb(), kPainterHue.rgb());
    EXPECT_NEAR(sink.ops[2].colour.alphaF(), 0.34, 0.01);
    EXPECT_DOUBLE_EQ(sink.ops[3].width, 0.9);
  }
  {
    // A sliver pane is drawn at least 1 wide; its radius at most a quarter of its side.
    RecordingSink sink;
    // Scaled, the second pane is 1 / 401 * 26, about 0.065, which the gap alone would push below
    // zero.
    MiniMapPainter({PaneBox{"%1", 0, 0, 400, 24}, PaneBox{"%2", 400, 0, 1, 24}}, std::nullopt, kPainterHue, kOutline)
        .paint(sink, size);
    ASSERT_EQ(sink.ops.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.ops[2].rect.width(), 1);
    EXPECT_DOUBLE_EQ(sink.ops[2].radius, 0.25);
  }
  // Unlike the one-column sliver above, a pane 0 wide is not raised to the minimum width; it
  // counts as no pane.
  for (const QList<PaneBox>& nothing : {QList<PaneBox>{}, QList<PaneBox>{PaneBox{"%1", 3, 0, 0, 24}}}) {
    RecordingSink sink;
    MiniMapPainter(nothing, std::nullopt, kPainterHue, kOutline).paint(sink, size);
    EXPECT_TRUE(sink.ops.empty());
  }
}

// Each painter differs from base in at most one argument. Panes are compared by content, so one
// more column is enough to repaint.
TEST(PaneMiniMapTest, RepaintsOnlyForChanges) {
  const QList<PaneBox> panes{PaneBox{"%1", 0, 0, 80, 24}};
  const MiniMapPainter base(panes, QStringLiteral("%1"), kPainterHue, kOutline);
  EXPECT_FALSE(MiniMapPainter(panes, QStringLiteral("%1"), kPainterHue, kOutline).shouldRepaint(base));
  EXPECT_TRUE(MiniMapPainter(panes, QStringLiteral("%2"), kPainterHue, kOutline).shouldRepaint(base));
  EXPECT_TRUE(MiniMapPainter(panes, QStringLiteral("%1"), Qt::red, kOutline).shouldRepaint(base));
  EXPECT_TRUE(MiniMapPainter({PaneBox{"%1", 0, 0, 81, 24}}, QStringLiteral("%1"), kPainterHue, kOutline).shouldRepaint(base));
  EXPECT_TRUE(MiniMapPainter({}, QStringLiteral("%1"), kPainterHue, kOutline).shouldRepaint(base));
}

TEST(TetherTest, MouthsFaceEachOther) {
  struct Case {
    const char* name;
    QRectF card, pane;
    QPointF a1, a2, b1, b2;
  };
  // A mouth lies 2 outside its side (200 + 2, 600 - 2) and is 88 long where there is room. It is
  // centred on the other rectangle's middle as far as its ends can stay 11 from the corners. In
  // the first case the pane's mouth centres on the card's middle, 60, giving 16 to 104; the card's
  // would centre on 150 and is held back to 21 to 109.
  const std::vector<Case> cases{
      {"pane to the right", QRectF(0, 0, 200, 120), QRectF(600, 0, 400, 300), {202, 21}, {202, 109}, {598, 16},
       {598, 104}},
      {"pane below", QRectF(0, 0, 200, 120), QRectF(0, 400, 200, 120), {56, 122}, {144, 122}, {56, 398}, {144, 398}},
      // A side of 22 or less: a mouth of no length at the side's middle.
      {"short sides", QRectF(0, 0, 200, 20), QRectF(600, 0, 400, 20), {202, 10}, {202, 10}, {598, 10}, {598, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TetherMouths m = CanvasTetherPainter::_facingEdges(c.card, c.pane);
    EXPECT_EQ(m.a1, c.a1);
    EXPECT_EQ(m.a2, c.a2);
    EXPECT_EQ(m.b1, c.b1);
    EXPECT_EQ(m.b2, c.b2);
  }
  // Ends that would cross are swapped.
  const TetherMouths crossed = CanvasTetherPainter::_facingEdges(QRectF(0, 0, 200, 120), QRectF(-600, 200, 300, 300));
  // Joining a1 to b1 and a2 to b2 must be no longer in total than the other pairing, which holds
  // without naming exact points.
  EXPECT_LE(QLineF(crossed.a1, crossed.b1).length() + QLineF(crossed.a2, crossed.b2).length(),
            QLineF(crossed.a1, crossed.b2).length() + QLineF(crossed.a2, crossed.b1).length());
  // A start past its end collapses to the midpoint, (30 + 20) / 2 = 25.
  EXPECT_EQ(CanvasTetherPainter::_span(30, 20, 0), std::make_pair(25.0, 25.0));
}

TEST(TetherTest, BandAndEdgesFadeWithStrength) {
  const QRectF card(0, 0, 200, 120);
  const QRectF pane(600, 0, 400, 300);
  {
    RecordingSink sink;
    CanvasTetherPainter(card, pane, kPainterHue, 0).paint(sink);
    EXPECT_TRUE(sink.ops.empty());
  }
  for (const double strength : {1.0, 0.5}) {
    SCOPED_TRACE(strength);
    RecordingSink sink;
    CanvasTetherPainter(card, pane, kPainterHue, strength).paint(sink);
    ASSERT_EQ(sink.ops.size(), 3u);
    EXPECT_EQ(sink.ops[0].kind, RecordingSink::Op::band);
    // The points run round the band as a1, b1, b2, a2; with b1 and b2 exchanged the outline would
    // cross itself.
    EXPECT_EQ(sink.ops[0].polygon, QPolygonF({{202, 21}, {598, 16}, {598, 104}, {202, 109}}));
    const QGradientStops stops = sink.ops[0].gradient.stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_NEAR(stops[0].second.alphaF(), 0.12 * strength, 0.005);
    EXPECT_NEAR(stops[1].second.alphaF(), 0.035 * strength, 0.005);
    // The gradient starts and ends 1 outside the mouths, halfway to the sides at 200 and 600.
    EXPECT_DOUBLE_EQ(sink.ops[0].gradient.start().x(), 201);
    EXPECT_DOUBLE_EQ(sink.ops[0].gradient.finalStop().x(), 599);
    for (int i : {1, 2}) {
      EXPECT_EQ(sink.ops[i].kind, RecordingSink::Op::line);
      // Edges fade in step with the band: at strength 0.5 they have alpha 0.21, and the band runs
      // from 0.06 to 0.0175.
      EXPECT_NEAR(sink.ops[i].colour.alphaF(), 0.42 * strength, 0.005);
      EXPECT_DOUBLE_EQ(sink.ops[i].width, 1);
    }
    EXPECT_EQ(sink.ops[1].from, QPointF(202, 21));
    EXPECT_EQ(sink.ops[1].to, QPointF(598, 16));
  }
  const CanvasTetherPainter base(card, pane, kPainterHue, 1);
  EXPECT_FALSE(CanvasTetherPainter(card, pane, kPainterHue, 1).shouldRepaint(base));
  EXPECT_TRUE(CanvasTetherPainter(card, pane, kPainterHue, 0.9).shouldRepaint(base));
  EXPECT_TRUE(CanvasTetherPainter(card.translated(1, 0), pane, kPainterHue, 1).shouldRepaint(base));
}

}  // namespace
}  // namespace wendrake
