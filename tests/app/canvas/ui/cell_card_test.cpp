/*
 * Drives a CellCard through its input and Qt events, and checks the form, controls, frame and
 * callbacks that result. CardHost mounts one card of a given size, inputFor ties its callbacks to
 * a Counts, and the tests compare those counters after clicks, presses and hover events. Long
 * presses run on a FakeClock, which is created before the card and advanced by hand, so nothing
 * waits in real time. The last test calls cardFrameLook directly and needs no widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ui/card_actions.h"
#include "app/canvas/ui/cell_card.h"
#include "app/services/haptics/haptic_feedback.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

const QColor kCardHue = QColor::fromRgb(0x3D, 0x9B, 0xE9);

// The asserts rely on these values: the id returns in the object name, and title, status, age and
// project in the accessible name.
CanvasItem cardItem(CellStatus status = CellStatus::running) {
  CanvasItem item;
  item.id = QStringLiteral("mac/%7");
  item.project = QStringLiteral("api");
  item.title = QStringLiteral("Fix the flaky login test");
  item.englishTitle = item.title;
  item.status = status;
  item.agent = QStringLiteral("CLAUDE");
  item.machine = QStringLiteral("mac");
  item.live = true;
  item.ageText = QStringLiteral("5m");
  return item;
}

struct Counts {
  int open = 0, run = 0, focus = 0, retract = 0, close = 0, hoverIn = 0, hoverOut = 0;
};

// The callbacks hold counts by reference, so it must be alive whenever the card calls one. onRun
// stays unset, which is why a card given this input shows no run control.
CellCardInput inputFor(const CanvasItem& item, Counts& counts, bool hero = false) {
  CellCardInput in;
  in.item = item;
  in.hue = kCardHue;
  in.hero = hero;
  in.callbacks.onOpen = [&counts] { ++counts.open; };
  in.callbacks.onFocus = [&counts] { ++counts.focus; };
  in.callbacks.onRetract = [&counts] { ++counts.retract; };
  in.callbacks.onClose = [&counts] { ++counts.close; };
  in.callbacks.onHoverEnter = [&counts](const QString&, const QRect&) { ++counts.hoverIn; };
  in.callbacks.onHoverExit = [&counts] { ++counts.hoverOut; };
  return in;
}

// A card of a fixed size inside a plain host.
struct CardHost {
  testing::WidgetHarness harness;
  QWidget* host = nullptr;
  CellCard* card = nullptr;
  CardHost(const CellCardInput& input, QSize size) : harness({}, QSize(700, 500)) {
    host = harness.mount(new QWidget);
    // The card takes its palette from this parent, and the closed-card test compares its title ink
    // with the dark theme's tokens.
    host->setPalette(AppTheme::dark().palette());
    card = new CellCard(host);
    // Size and input are in place before the first show, so settle() ends on the layout the tests
    // read.
    card->setGeometry(QRect(QPoint(10, 10), size));
    card->setInput(input);
    card->show();
    harness.settle();
  }
};

TEST(CellCardTest, FormFollowsTheSize) {
  struct Case {
    QSize size;
    bool hero;
    CardForm form;
    bool tiny;
    double pad;
    int shortLines;  // short form only
    bool badge;
  };
  // Neither side decides alone: 480 wide gives the wide form at 300 high but the stacked one at
  // 400. The short form gains its second title line somewhere between 40 and 70 high.
  const std::vector<Case> cases{
      {{300, 40}, false, CardForm::shortForm, true, 6, 1, false},
      {{300, 70}, false, CardForm::shortForm, true, 6, 2, false},
      {{160, 200}, false, CardForm::stacked, true, 6, 0, false},
      {{480, 300}, false, CardForm::wide, false, 8, 0, false},
      {{480, 400}, false, CardForm::stacked, false, 8, 0, true},
  };
  Counts counts;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height());
    CardHost h(inputFor(cardItem(), counts, c.hero), c.size);
    EXPECT_EQ(h.card->form(), c.form);
    EXPECT_EQ(h.card->plan().geometry.tiny, c.tiny);
    EXPECT_DOUBLE_EQ(h.card->plan().geometry.pad, c.pad);
    if (c.form == CardForm::shortForm) {
      EXPECT_EQ(h.card->shortTitleLines(), c.shortLines);
    }
    EXPECT_EQ(h.card->plan().badgeInTopRow, c.badge);
    EXPECT_EQ(h.card->objectName(), QStringLiteral("canvas-cell-mac/%7"));
    EXPECT_EQ(h.card->accessibleName(), QStringLiteral("Fix the flaky login test, running · 5m, in api"));
  }
  // The wide form's column leaves 121 for the side column.
  CardHost wide(inputFor(cardItem(), counts), QSize(480, 300));
  EXPECT_DOUBLE_EQ(wide.card->plan().geometry.contentWidth - wide.card->plan().geometry.gistWidth, 121);
}

// A height of 182 loses 2 to reach the box's 180, then 8 of padding above and below, which leaves
// 164. Six more, 188, gives 170 and the row appears, so the limit lies above 164 and at most at
// 170.
TEST(CellCardTest, HeroActionsNeedATallBox) {
  Counts counts;
  // Box 180 high (content 164): none; 186 high (content 170): the row.
  CardHost low(inputFor(cardItem(), counts, true), QSize(300, 182));
  EXPECT_EQ(low.card->heroActions(), nullptr);
  // Without the row the More button has to stay, or the hero would show no control for its
  // actions.
  EXPECT_TRUE(low.card->hasMoreButton());
  CardHost tall(inputFor(cardItem(), counts, true), QSize(300, 188));
  ASSERT_NE(tall.card->heroActions(), nullptr);
  EXPECT_FALSE(tall.card->hasMoreButton()) << "the hero row carries the actions";
  // The open pill calls onOpen, and only that.
  ASSERT_TRUE(tall.harness.click(QStringLiteral("canvas-card-action-open")));
  EXPECT_EQ(counts.open, 1);
  EXPECT_EQ(counts.close, 0);
}

TEST(CellCardTest, ClosedAndClosingCards) {
  FakeClock clock;
  Counts counts;
  const CanvasTokens tokens = CanvasTokens::from(AppTheme::dark());
  {
    CardHost h(inputFor(cardItem(CellStatus::closed), counts), QSize(300, 200));
    EXPECT_FALSE(h.card->hasMoreButton());
    const CardFrameLook look = h.card->frameLook();
    // Alpha may be rounded to steps of 1/255, so 0.22 can come back as 56/255 = 0.2196; the
    // tolerance allows for that.
    EXPECT_NEAR(look.skin.borderColor.alphaF(), 0.22, 0.005);
    EXPECT_NEAR(look.titleInk.alphaF(), 0.55, 0.005);
    // rgb() reports a colour as opaque, so this compares the ink without its faded alpha.
    EXPECT_EQ(look.titleInk.rgb(), tokens.ink.rgb());
    // A long press still opens the menu, with a medium haptic tap.
    const int haptics = HapticFeedback::mediumImpactCount();
    QTest::mousePress(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    // Reaching the limit exactly is enough, and the menu opens while the button is still down.
    clock.advance(Millis(kCardLongPressMs));
    ASSERT_NE(h.card->openMenu(), nullptr);
    // The count is static and carries earlier taps with it, so only the difference says anything.
    EXPECT_EQ(HapticFeedback::mediumImpactCount(), haptics + 1);
    QTest::mouseRelease(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(counts.open, 0) << "a long press is not a tap";
    h.card->openMenu()->close();
    h.harness.settle();
  }
  {
    Counts closing;
    // At 260 high a hero has room for the action row (188 is enough above), so its absence comes
    // from the closing status.
    CardHost h(inputFor(cardItem(CellStatus::closing), closing, true), QSize(300, 260));
    EXPECT_TRUE(h.card->shroudShown());
    EXPECT_EQ(h.card->heroActions(), nullptr);
    EXPECT_FALSE(h.card->hasMoreButton());
    QTest::mouseClick(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(closing.open, 0);
    QTest::mousePress(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    clock.advance(Millis(kCardLongPressMs + 100));
    QTest::mouseRelease(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(h.card->openMenu(), nullptr);
  }
}

TEST(CellCardTest, TapsPressesAndHover) {
  FakeClock clock;
  Counts counts;
  CardHost h(inputFor(cardItem(), counts), QSize(300, 200));
  QTest::mouseClick(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
  EXPECT_EQ(counts.open, 1);
  // Moving past the drag distance is no long press and no tap.
  QTest::mousePress(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
  QTest::mouseMove(h.card, QPoint(150 + QApplication::startDragDistance() + 4, 100));
  clock.advance(Millis(kCardLongPressMs));
  EXPECT_EQ(h.card->openMenu(), nullptr);
  // The release is 20 from the press point, and the count stays at the 1 from the first click.
  QTest::mouseRelease(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(170, 100));
  EXPECT_EQ(counts.open, 1);
  // The run control takes its own tap when given one.
  CellCardInput withRun = inputFor(cardItem(), counts);
  withRun.callbacks.onRun = [&counts] { ++counts.run; };
  h.card->setInput(withRun);
  h.harness.settle();
  ASSERT_TRUE(h.harness.click(QStringLiteral("canvas-card-run")));
  EXPECT_EQ(counts.run, 1);
  EXPECT_EQ(counts.open, 1);
  // The card stands at (10, 10) in its host, so the local point (5, 5) is (15, 15) there.
  QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
  QApplication::sendEvent(h.card, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(h.card, &leave);
  EXPECT_EQ(counts.hoverIn, 1);
  EXPECT_EQ(counts.hoverOut, 1);
  // The same card handed new callbacks (as every world sync does) calls the new ones.
  Counts next;
  h.card->setInput(inputFor(cardItem(), next));
  h.harness.settle();
  QTest::mouseClick(h.card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
  EXPECT_EQ(next.open, 1);
  EXPECT_EQ(counts.open, 1);
  const QWidget* run = h.harness.find(QStringLiteral("canvas-card-run"));
  // Either answer will do: a control removed, or one merely hidden.
  EXPECT_TRUE(!run || !run->isVisible()) << "the run control went with its callback";
}

TEST(CellCardTest, FrameLookByRole) {
  const CanvasTokens tokens = CanvasTokens::from(AppTheme::dark());
  Counts counts;
  CellCardInput plain = inputFor(cardItem(CellStatus::needsYou), counts);
  CellCardInput hero = inputFor(cardItem(CellStatus::needsYou), counts, true);
  CellCardInput hovered = plain;
  hovered.hovered = true;
  // One status and one height, 167, for all three, so any difference comes from the hero or
  // hovered flag.
  const CardFrameLook p = cardFrameLook(tokens, plain, 167);
  const CardFrameLook he = cardFrameLook(tokens, hero, 167);
  const CardFrameLook ho = cardFrameLook(tokens, hovered, 167);
  EXPECT_TRUE(p.shaded);
  EXPECT_FALSE(he.shaded) << "only the hero is not shaded";
  EXPECT_NEAR(p.skin.borderColor.alphaF(), 0.55, 0.005);
  EXPECT_NEAR(ho.skin.borderColor.alphaF(), 0.95, 0.005);
  EXPECT_DOUBLE_EQ(ho.skin.borderWidth, 1.6);
  EXPECT_DOUBLE_EQ(he.skin.borderWidth, 3);
  EXPECT_DOUBLE_EQ(he.stripWidth, 6);
  EXPECT_DOUBLE_EQ(p.stripWidth, 4);
  EXPECT_EQ(ho.titleInk, tokens.ink);
  // A short card's border thins with its height, down to 0.35.
  EXPECT_DOUBLE_EQ(cardFrameLook(tokens, plain, 40).skin.borderWidth, 0.35);
}

}  // namespace
}  // namespace wendrake
