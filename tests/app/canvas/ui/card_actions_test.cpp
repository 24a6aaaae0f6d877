/*
 * Checks which menu entries and pills a canvas card offers for a given set of callbacks, and that
 * a choice runs the matching callback alone. The first two tests call the menu and plan functions
 * directly, with no window; the last two mount a host in a WidgetHarness, click a menu row found
 * by its object name and call settle() before reading the outcome. Calls records each callback by
 * name in one log, so a comparison shows what ran, how often and in which order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "app/canvas/ports/strings_port.h"
#include "app/canvas/ui/card_actions.h"
#include "runtime/async/microtask.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

const QColor kActionHue = QColor::fromRgb(0x3D, 0x9B, 0xE9);

struct Calls {
  QStringList log;
  // The callbacks capture this, so the Calls object must stay in place and alive for as long as
  // any copy of them can run. The list is positional: open, focus, retract, close.
  CardMenuCallbacks all() {
    return {[this] { log << "open"; }, [this] { log << "focus"; }, [this] { log << "retract"; },
            [this] { log << "close"; }};
  }
};

// Writes a divider as "-", so one list comparison checks the entries, their order and where the
// divider stands.
QStringList valuesOf(const QList<CanvasMenuEntry>& entries) {
  QStringList out;
  for (const CanvasMenuEntry& e : entries) out << (e.kind == CanvasMenuEntry::Kind::divider ? QStringLiteral("-") : e.value);
  return out;
}

TEST(CardActionsTest, MenuEntriesFollowTheCallbacks) {
  Calls calls;
  CardMenuCallbacks all = calls.all();
  const QList<CanvasMenuEntry> entries = canvasCardMenuEntries(nullptr, kActionHue, all);
  EXPECT_EQ(valuesOf(entries), QStringList({"open", "focus", "retract", "-", "close"}));
  EXPECT_EQ(entries[1].label, QStringLiteral("Focus"));
  EXPECT_EQ(entries[2].label, QStringLiteral("Minimize"));
  EXPECT_EQ(entries.last().colour, QColor::fromRgba(kCanvasRed));
  EXPECT_EQ(entries.first().colour, kActionHue);
  EXPECT_DOUBLE_EQ(entries[3].height, 6);
  EXPECT_DOUBLE_EQ(entries[0].height, 34);
  CardMenuCallbacks noClose = all;
  noClose.onClose = nullptr;
  // The divider belongs to close and goes with it; no dash is left at the end.
  EXPECT_EQ(valuesOf(canvasCardMenuEntries(nullptr, kActionHue, noClose)), QStringList({"open", "focus", "retract"}));
  EXPECT_EQ(valuesOf(canvasCardMenuEntries(nullptr, kActionHue, CardMenuCallbacks{all.onOpen, {}, {}, {}})),
            QStringList({"open"}));

  CardMenuCallbacks openOnly{all.onOpen, {}, {}, {}};
  // Choices whose callback is empty, and values the menu does not know, must be ignored.
  for (const char* value : {"focus", "retract", "close", "bogus"}) canvasCardMenuSelect(QString::fromLatin1(value), openOnly);
  canvasCardMenuSelect(std::nullopt, all);
  EXPECT_TRUE(calls.log.isEmpty());
  canvasCardMenuSelect(QStringLiteral("retract"), all);
  canvasCardMenuSelect(QStringLiteral("open"), openOnly);
  EXPECT_EQ(calls.log, QStringList({"retract", "open"}));
}

TEST(CardActionsTest, HeroPillsFitTheWidth) {
  Calls calls;
  const CardMenuCallbacks all = calls.all();
  const CanvasStrings& strings = EnglishCanvasStrings::instance();
  struct Case {
    double available;
    bool openOnly;
    QStringList pills;
    bool labelled, morePill, plainMore;
  };
  // Labels are the first thing to go: 242.5 does not fit in 160, but the bare pills do. At 50 even
  // one bare pill beside More, 24 + 5 + 24 = 53, is too wide, so only the plain button is left.
  const std::vector<Case> cases{
      {250, false, {"open", "close"}, true, true, false},  // 74 + 5 + 84.5 + 5 + 74 = 242.5
      {160, false, {"open", "close"}, false, true, false},  // 24 + 5 + 24 + 5 + 24 = 82
      {50, false, {}, true, false, true},                  // 53 > 50
      {80, true, {"open"}, true, false, false},
      {400, false, {"open", "close", "focus", "retract"}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    const HeroActionPlan plan =
        heroActionPlan(c.available, 1.0, c.openOnly ? CardMenuCallbacks{all.onOpen, {}, {}, {}} : all, strings);
    QStringList pills;
    for (const HeroPill& p : plan.pills) pills << p.value;
    EXPECT_EQ(pills, c.pills);
    // With the plain button alone there are no pills, so the labelled value of the 50 row is not
    // compared.
    if (!c.plainMore) {
      EXPECT_EQ(plan.labelled, c.labelled);
    }
    EXPECT_EQ(plan.morePill, c.morePill);
    EXPECT_EQ(plan.plainMore, c.plainMore);
  }
  // The widths fit 32 plus 10.5 per letter times the text scale: 32 + 5 × 10.5 = 84.5 and 32 + 5 ×
  // 21 = 137. Without a label the pill is 24 wide even at scale 2.
  EXPECT_DOUBLE_EQ(heroPillWidth(QStringLiteral("Close"), true, 1.0), 84.5);
  EXPECT_DOUBLE_EQ(heroPillWidth(QStringLiteral("Close"), true, 2.0), 137);
  EXPECT_DOUBLE_EQ(heroPillWidth(QStringLiteral("Close"), false, 2.0), 24);
}

TEST(CardActionsTest, MenuChoiceRunsAfterTheMenuCloses) {
  testing::WidgetHarness harness;
  QWidget* host = harness.mount(new QWidget);
  Calls calls;
  QMenu* menu = showCanvasCardMenu(host, host->mapToGlobal(QPoint(20, 20)), kActionHue, calls.all());
  ASSERT_NE(menu, nullptr);
  harness.settle();
  QWidget* close = menu->findChild<QWidget*>(QStringLiteral("canvas-menu-close"));
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_TRUE(calls.log.isEmpty()) << "not inside the menu's own close";
  // The callback is put off to a later turn of the event loop, which settle() runs.
  harness.settle();
  EXPECT_EQ(calls.log, QStringList({"close"}));
  // Dismissed: nothing runs.
  QPointer<QMenu> again = showCanvasCardMenu(host, host->mapToGlobal(QPoint(20, 20)), kActionHue, calls.all());
  ASSERT_TRUE(again);
  again->close();
  harness.settle();
  // The log still holds the one "close" from the first menu.
  EXPECT_EQ(calls.log, QStringList({"close"}));
  // Without a window to hold it, no menu.
  EXPECT_EQ(showCanvasCardMenu(nullptr, QPoint(), kActionHue, calls.all()), nullptr);
}

TEST(CardActionsTest, OverflowButtonOpensTheCardMenu) {
  testing::WidgetHarness harness;
  QWidget* host = harness.mount(new QWidget);
  Calls calls;
  auto* more = new CanvasOverflowMenu(kActionHue, calls.all(), CanvasOverflowMenu::Look::dots, host);
  more->show();
  EXPECT_EQ(more->size(), QSize(22, 20));
  EXPECT_EQ(more->toolTip(), QStringLiteral("More"));
  QTest::mouseClick(more, Qt::LeftButton);
  harness.settle();
  ASSERT_NE(more->openMenu(), nullptr);
  // Rows are named "canvas-menu-" plus the entry's value, so a renamed value breaks this lookup.
  QWidget* focus = more->openMenu()->findChild<QWidget*>(QStringLiteral("canvas-menu-focus"));
  ASSERT_NE(focus, nullptr);
  QTest::mouseClick(focus, Qt::LeftButton);
  harness.settle();
  EXPECT_EQ(calls.log, QStringList({"focus"}));
}

}  // namespace
}  // namespace wendrake
