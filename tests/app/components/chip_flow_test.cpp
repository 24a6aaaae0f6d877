// The chip flow over abstract sizes: lines, positions, the pinned group, elastic
// chips and the gap-filling look-ahead, in the sizing and the placing pass alike.
#include "app/components/chip_flow.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/components/terminal_chrome_chip.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

struct FlowChip {
  double width;
  double height = 20;
  bool elastic = false;
  double minWidth = 0;
};

struct FlowRun {
  ChipFlowResult dry;
  ChipFlowResult real;
  std::vector<int> measures;  // per child, in the placing pass
};

// The two passes get separate callbacks, so the counts cover the placing pass alone; a shared
// counter would add the sizing pass and double each number.
FlowRun flow(const std::vector<FlowChip>& chips, int pinned, double width) {
  std::vector<ChipFlowChild> children;
  // The layout is told only about elasticity and minimum width here; it learns the natural sizes
  // through the callback.
  for (const FlowChip& c : chips) children.push_back({c.elastic, c.minWidth});
  ChipFlowConstraints constraints;
  constraints.maxWidth = width;
  FlowRun out;
  out.measures.assign(chips.size(), 0);
  auto measure = [&](int i, double maxWidth) {
    ++out.measures[i];
    // A chip never reports more than it is offered: 500 under a limit of 200 gives 200, while an
    // infinite limit leaves its own width.
    return QSizeF(std::min(chips[i].width, maxWidth), chips[i].height);
  };
  auto counted = [&](int i, double maxWidth) { return QSizeF(std::min(chips[i].width, maxWidth), chips[i].height); };
  out.dry = chipFlowLayout(children, pinned, constraints, counted, true);
  out.real = chipFlowLayout(children, pinned, constraints, measure, false);
  return out;
}

TEST(ChipFlowLayout, LinesPositionsAndSizesFollowTheRules) {
  // Without a right edge the pinned group cannot be pushed to the end of the line, so it starts at
  // 0 and the width is just its content: 40 + 4 + 60 = 104.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<FlowChip> chips;
    int pinned;
    double width;
    QSizeF size;
    std::vector<QPointF> offsets;
    std::vector<double> widths;  // given widths, when they matter
  };
  // A rest of 250 - 104 = 146 is enough for the elastic minimum of 120, but 250 - 154 = 96 is not,
  // so that chip takes a line of its own and is cut from 300 to 250.
  const Case cases[] = {
      {"empty", {}, 0, 200, {0, 0}, {}, {}},
      {"later short chip fills the gap", {{60}, {200}, {50}}, 0, 200, {200, 42}, {{0, 0}, {0, 22}, {64, 0}}, {}},
      {"elastic narrowed into the rest", {{100}, {300, 20, true, 120}}, 0, 250, {250, 20}, {{0, 0}, {104, 0}},
       {100, 146}},
      {"elastic below its minimum starts a line", {{150}, {300, 20, true, 120}}, 0, 250, {250, 42},
       {{0, 0}, {0, 22}}, {150, 250}},
      {"first chip too wide beside the pinned group", {{250}, {100, 30}}, 1, 300, {300, 52}, {{0, 32}, {200, 0}},
       {}},
      {"only pinned chips", {{40, 10}, {60, 16}}, 2, 300, {300, 16}, {{196, 3}, {240, 0}}, {}},
      {"only pinned chips, unbounded", {{40, 10}, {60, 16}}, 2, inf, {104, 16}, {{0, 3}, {44, 0}}, {}},
      {"pinned group beside flowing chips, centred", {{50, 10}, {40, 30}}, 1, 200, {200, 30}, {{0, 10}, {160, 0}},
       {}},
      {"chip wider than the line is cut to it", {{500}}, 0, 200, {200, 20}, {{0, 0}}, {200}},
      {"three lines, 2 apart", {{150}, {150}, {150}}, 0, 200, {150, 64}, {{0, 0}, {0, 22}, {0, 44}}, {}},
  };
  for (const Case& c : cases) {
    const FlowRun run = flow(c.chips, c.pinned, c.width);
    EXPECT_EQ(run.real.size, c.size) << c.name;
    EXPECT_EQ(run.dry.size, run.real.size) << c.name << ": sizing and placing agree";
    // The bounds come from the expected lists, so a case with an empty list skips that check.
    for (std::size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(run.real.offsets[i], c.offsets[i]) << c.name << " #" << i;
    for (std::size_t i = 0; i < c.widths.size(); ++i)
      EXPECT_EQ(run.real.sizes[i].width(), c.widths[i]) << c.name << " width #" << i;
    // Once each under the full width; an elastic chip once more when narrowed.
    for (std::size_t i = 0; i < c.chips.size(); ++i) {
      // With 300 wanted and 250 on offer, a final 146 means a second measuring; a final 250 is the
      // full line and needs just one.
      const bool narrowed = c.chips[i].elastic && run.real.sizes[i].width() < std::min(c.chips[i].width, c.width);
      EXPECT_EQ(run.measures[i], narrowed ? 2 : 1) << c.name << " measures #" << i;
    }
  }
}

TEST(ChipFlowWidgets, TheLayoutPlacesWidgetsAsTheFunctionDoesAndGroupsFlattenIntoIt) {
  testing::WidgetHarness harness;
  auto* row = new QWidget;
  auto chip = [](int width) {
    auto* w = new QLabel(QStringLiteral("x"));
    w->setFixedSize(width, 20);
    return w;
  };
  QWidget* a = chip(60);
  QWidget* b = chip(200);
  QWidget* c = chip(50);
  QWidget* pin = chip(30);
  auto* group = new RailChipGroup({b, c});
  auto* layout = new ChipFlow(row);
  // The group is dissolved into its two chips, which gives a, b, c and the pinned one: four items,
  // not three.
  layout->setChips(ChipFlow::flatten({a, group}), {pin});
  EXPECT_EQ(layout->count(), 4);
  harness.mount(row);
  // Without the pinned chip a and b would fill 264 exactly (60 + 4 + 200). The pinned 30 and its
  // gap leave 230, so b has to go down a line.
  row->setFixedWidth(264);
  harness.settle();
  // Line 0 holds a and the pinned chip (b does not fit, c fills the gap); b is line 1.
  EXPECT_EQ(a->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(c->geometry().topLeft(), QPoint(64, 0));
  EXPECT_EQ(pin->geometry().topLeft(), QPoint(234, 0));
  EXPECT_EQ(b->geometry().topLeft(), QPoint(0, 22));
  EXPECT_EQ(layout->heightForWidth(264), 42);
}

TEST(ChipFlowWidgets, APictureOfTwentyChromeChipsWrappingWithAPinnedPair) {
  testing::WidgetHarness harness;
  auto* row = new QWidget;
  QList<QWidget*> chips;
  const Glyph glyphs[] = {Glyph::folder, Glyph::zoomIn, Glyph::quote, Glyph::sync, Glyph::attachment};
  for (int i = 0; i < 20; ++i) {
    TerminalChromeChipSpec spec;
    spec.icon = glyphs[i % 5];
    // Every third chip has no label, so narrow icon chips mix with wider ones along the lines.
    spec.label = i % 3 == 0 ? QString() : QStringLiteral("chip %1").arg(i + 1);
    spec.tone = static_cast<ChipTone>(i % 5);
    spec.badgeCount = i == 4 ? 3 : 0;
    spec.progress = i == 7 ? std::optional<double>(0.5) : std::nullopt;
    chips << new TerminalChromeChip(spec);
  }
  TerminalChromeChipSpec pin;
  pin.icon = Glyph::textFields;
  auto* layout = new ChipFlow(row);
  layout->setChips(chips, {new TerminalChromeChip(pin), new TerminalChromeChip(pin)});
  harness.mount(row);
  row->setFixedWidth(360);
  // The height follows from the width, so the width is fixed first and the row then gets just the
  // room its lines need.
  row->setFixedHeight(layout->heightForWidth(360));
  applyThemeToTree(row, AppTheme::dark());
  row->setPalette(AppTheme::dark().palette());
  row->setAutoFillBackground(true);
  harness.settle();
  EXPECT_GT(layout->heightForWidth(360), 3 * kChromeChipHeight) << "twenty chips wrap onto several lines";
  // Twenty flowing chips and two pinned ones, each measured once in the last pass.
  EXPECT_EQ(layout->lastPassMeasures(), 22);
  EXPECT_FALSE(harness.renderToPng(QStringLiteral("chip_flow_twenty_chips"), row).isEmpty());
}

}  // namespace
}  // namespace wendrake
