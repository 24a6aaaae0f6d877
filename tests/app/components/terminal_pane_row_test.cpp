// The pane row: what it shows at rest, selected and expanded, with and without a
// work item, its stripes, taps and long presses, and its pictures.
#include "app/components/terminal_pane_row.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/components/flowing_state_layer.h"
#include "app/components/work_status_glyph.h"
#include "app/models/agent_registry.h"
#include "app/utils/relative_age.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Hands the pane row complete data values and reads back which parts it shows. The sample is a row
// at rest, neither selected nor expanded; each test changes its own copy and passes it in again,
// since the row learns of a change only through setData. The gesture test drives time with a fake
// clock, and the last test renders a collapsed and an expanded row together.
TerminalPaneRowData paneRowSample() {
  TerminalPaneRowData d;
  d.ordinal = QStringLiteral("01");
  d.title = QStringLiteral("Fix the login redirect");
  d.subtitle = QStringLiteral("api · build");
  d.meta = QStringLiteral("5m ago");
  d.accent = QColor::fromRgba(0xFF22C55E);
  d.panes = {{QStringLiteral("%1"), 0, 0, 100, 40}, {QStringLiteral("%2"), 100, 0, 60, 40}};
  d.activePaneId = QStringLiteral("%2");
  d.windowLabel = QStringLiteral("w1");
  d.thumbnailLabel = QStringLiteral("build");
  d.trailing = Glyph::chevronRight;
  d.agent = agentPillLook(QStringLiteral("claude"), AgentRegistryTables::builtIn(), d.accent);
  d.actions = {{Glyph::close, QStringLiteral("Close"), std::nullopt, true, {}},
               {Glyph::edit, QStringLiteral("Rename"), std::nullopt, false, {}}};
  return d;
}

TEST(TerminalPaneRow, WhatTheRowShowsFollowsSelectionExpansionAndTheWorkItem) {
  testing::WidgetHarness harness;
  auto* row = harness.mount(new TerminalPaneRow);
  TerminalPaneRowData d = paneRowSample();
  row->setData(d);
  EXPECT_FALSE(row->emphasised());
  // The sample carries two actions, so the zero comes from the expansion and not from a lack of
  // actions.
  EXPECT_EQ(row->visibleActionCount(), 0) << "e = 0: no actions, even when given";
  EXPECT_TRUE(row->showsMiniMap());
  EXPECT_NE(harness.find(QStringLiteral("pane-row-subtitle")), nullptr);

  d.unread = true;
  // Unread stays set, so both signals compete here and the work item has to win.
  d.workItem = WorkListItem{};
  row->setData(d);
  EXPECT_FALSE(row->showsUnreadDot()) << "a work item's glyph replaces the dot";
  EXPECT_EQ(harness.find(QStringLiteral("pane-row-unread")), nullptr);
  EXPECT_NE(row->findChild<WorkStatusGlyph*>(), nullptr);
  // The expected strength is worked out from the item's status, so the check still holds if the
  // strength values change.
  EXPECT_DOUBLE_EQ(paneRowStrength(d.workItem), workRowStatusStrength(workRowStatusOf(*d.workItem)));

  // The work item has to go first, or its glyph would keep the unread dot hidden.
  d.workItem.reset();
  d.selected = true;
  // The subtitle text is still in the data, but setting title lines is enough to hide it.
  d.titleLines = PaneTitleLines{d.title, std::nullopt, {}};
  d.summary = QStringLiteral("   ");
  row->setData(d);
  EXPECT_TRUE(row->showsUnreadDot());
  EXPECT_FALSE(row->showsSummary()) << "a blank summary is not shown";
  EXPECT_EQ(harness.find(QStringLiteral("pane-row-subtitle")), nullptr) << "no subtitle with a projection";

  d.summary = QStringLiteral("Redirect loops after the OAuth callback");
  // Actions fade in as the trailing icon fades out: at 0.75 the actions have opacity 0.75 and the
  // icon 1 − 0.75 = 0.25. An icon that far gone no longer takes taps.
  d.expansion = 0.75;
  row->setData(d);
  EXPECT_TRUE(row->showsSummary());
  EXPECT_EQ(row->visibleActionCount(), 2);
  EXPECT_DOUBLE_EQ(row->actionsOpacity(), 0.75);
  EXPECT_DOUBLE_EQ(row->trailingOpacity(), 0.25);
  EXPECT_FALSE(row->trailingTappable());

  d.panes.clear();
  // A time alone changes nothing: without a formatter the row falls back to the meta text. The
  // actual time is irrelevant, because the formatter set below ignores its argument.
  d.time = QDateTime::currentDateTimeUtc();
  row->setData(d);
  EXPECT_FALSE(row->showsMiniMap()) << "no panes: the terminal icon";
  EXPECT_NE(harness.find(QStringLiteral("pane-row-meta")), nullptr) << "no formatter: the meta text";
  EXPECT_EQ(harness.find(QStringLiteral("pane-row-time")), nullptr);
  d.formatter = [](const QDateTime&) { return QStringLiteral("now"); };
  row->setData(d);
  EXPECT_NE(harness.find(QStringLiteral("pane-row-time")), nullptr) << "time and formatter: the live time";
}

TEST(TerminalPaneRow, WorkingRowsRunStripesAndTapsAndLongPressesReportThemselves) {
  // Declared before the harness and so destroyed after it, which keeps the clock alive as long as
  // the widgets. The row is never handed the clock; creating it is enough to put it in effect.
  FakeClock clock;
  // Reduced motion is a setting for the whole process. It is switched off because the stripes
  // would otherwise stand still, and the old value is put back below so that other tests are not
  // affected.
  const bool saved = WindowMetrics::instance().reducedMotion();
  WindowMetrics::instance().setReducedMotion(false);
  testing::WidgetHarness harness;
  auto* row = harness.mount(new TerminalPaneRow);
  row->resize(420, 70);
  TerminalPaneRowData d = paneRowSample();
  d.working = true;
  row->setData(d);
  // Paints at once, where update() would only queue a paint, so the checks below see the stripes
  // after they were drawn.
  row->stripes()->repaint();
  EXPECT_TRUE(row->stripes()->animating());
  // The phase comes from ordinal, title and active pane id joined by bars. The id is "%2", the
  // active pane, not the first one in the list.
  EXPECT_DOUBLE_EQ(row->stripes()->phase(), flowingStatePhase(QStringLiteral("01|Fix the login redirect|%2")));
  WindowMetrics::instance().setReducedMotion(saved);
  // Still from here on: the gestures below move the clock.
  d.working = false;
  row->setData(d);
  EXPECT_FALSE(row->stripes()->animating());

  int taps = 0, longPresses = 0;
  row->onTap = [&] { ++taps; };
  row->onLongPress = [&] { ++longPresses; };
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(taps, 1);
  QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
  // Moves the fake clock past the long-press delay while the button is down, without really
  // waiting. The release that follows must not count as a tap too, so taps stays at 1.
  clock.advance(600ms);
  QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(longPresses, 1);
  EXPECT_EQ(taps, 1);
}

TEST(TerminalPaneRow, PicturesCollapsedAndExpanded) {
  testing::WidgetHarness harness;
  auto* column = harness.mount(new QWidget);
  column->resize(440, 260);
  auto* layout = new QVBoxLayout(column);
  auto* collapsed = new TerminalPaneRow;
  auto* expanded = new TerminalPaneRow;
  // Adding a row to the layout makes the column its parent, so the rows are freed with it.
  layout->addWidget(collapsed);
  layout->addWidget(expanded);
  layout->addStretch();
  TerminalPaneRowData d = paneRowSample();
  d.working = true;
  collapsed->setData(d);
  d.working = false;
  d.selected = true;
  d.expansion = 1;
  d.titleLines = PaneTitleLines{d.title, QStringLiteral("ログインのリダイレクトを修正"), {}};
  d.summary = QStringLiteral("Redirect loops after the OAuth callback; a fix is on the branch.");
  expanded->setData(d);
  // Applied once both rows are in the column, because the theme is passed down the widget tree as
  // it stands.
  applyThemeToTree(column, AppTheme::dark());
  column->setPalette(AppTheme::dark().palette());
  column->setAutoFillBackground(true);
  harness.settle();
  // Only the order of the heights is checked, since exact values depend on the fonts.
  EXPECT_GT(expanded->sizeHint().height(), collapsed->sizeHint().height()) << "the card grows";
  EXPECT_FALSE(harness.renderToPng(QStringLiteral("pane_row_collapsed_and_expanded"), column).isEmpty());
}

}  // namespace
}  // namespace wendrake
