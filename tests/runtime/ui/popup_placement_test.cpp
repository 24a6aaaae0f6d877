// Where popups go so that they stay inside their window: the rule on rectangles, and
// a menu that pops up near each edge of a real window.
#include "runtime/ui/popup_placement.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>

#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TEST(PopupPlacement, BelowTheAnchorWhenItFitsElseAboveElsePushedIn) {
  const QRect area(100, 50, 400, 300);  // x 100..499, y 50..349
  struct Case {
    const char* what;
    QSize size;
    QPoint wanted;
    int anchorHeight;
    QPoint placed;
  };
  // The wanted point lies just below the anchor. Opening above subtracts the anchor's and the
  // popup's heights: 330 + 80 passes the area's end at 350, so y is 330 - 20 - 80 = 230. With an
  // anchor of 100 and a popup of 200 that gives -100, above the top at 50, so y becomes 350 - 200
  // = 150.
  const Case cases[] = {
      {"fits below", {120, 80}, {150, 100}, 20, {150, 100}},
      {"opens above the anchor at the bottom", {120, 80}, {150, 330}, 20, {150, 230}},
      {"no room above either: bottom meets the area's", {120, 200}, {150, 200}, 100, {150, 150}},
      {"pushed in from the right", {120, 80}, {450, 100}, 20, {380, 100}},
      {"pushed in from the left", {120, 80}, {20, 100}, 20, {100, 100}},
      {"above the top is brought down", {120, 80}, {150, 10}, 0, {150, 50}},
      {"taller than the area starts at its top", {120, 500}, {150, 100}, 20, {150, 50}},
      {"wider than the area starts at its left", {600, 80}, {150, 100}, 20, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(popupPositionInside(area, c.size, c.wanted, c.anchorHeight), c.placed);
  }
}

TEST(PopupPlacement, AMenuOpenedAtTheWindowsEdgeStaysInsideTheWindow) {
  QWidget window;
  window.resize(360, 240);
  window.move(40, 30);
  auto* button = new QPushButton(QStringLiteral("more"), &window);
  // The button ends at y 234 of 240, which leaves 6 pixels below it, too few for a menu of six
  // items.
  button->setGeometry(300, 210, 50, 24);  // the bottom right corner
  window.show();
  ASSERT_TRUE(testing::waitFor([&] { return window.isVisible(); }));
  // Declared after the window, so it is destroyed first and leaves its parent, which would
  // otherwise delete an object on the stack.
  QMenu menu(&window);
  for (const char* item : {"Open", "Focus", "Retract", "Close", "Rename", "Copy"}) menu.addAction(QString::fromLatin1(item));
  popupMenuInsideWindow(&menu, button, button->mapToGlobal(QPoint(0, button->height())), button->height());
  ASSERT_TRUE(testing::waitFor([&] { return menu.isVisible(); }));
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  EXPECT_TRUE(inside.contains(menu.geometry())) << "menu at " << menu.geometry().x() << "," << menu.geometry().y() << " "
                                                << menu.width() << "x" << menu.height();
  // QRect::bottom() is y + height - 1, so a menu resting exactly on the button's top edge ends one
  // less than the button's y.
  EXPECT_LE(menu.geometry().bottom(), button->mapToGlobal(QPoint(0, 0)).y()) << "it opened above its button";
  menu.close();
}

}  // namespace
}  // namespace wendrake
