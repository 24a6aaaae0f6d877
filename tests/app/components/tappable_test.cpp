// A tappable widget: which releases count as a tap, and that the release stays with it.
#include "app/components/tappable.h"

#include <gtest/gtest.h>

#include <memory>

#include <QTest>

namespace wendrake {
namespace {

// Counts the releases that reach it, as the list beneath a row would.
class ReleaseCounter : public QWidget {
 public:
  int releases = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

TEST(Tappable, OnlyALeftReleaseInsideTapsAndNoReleaseReachesTheParent) {
  struct Row {
    const char* name;
    Qt::MouseButton button;
    QPoint at;  // where the release happens, in the widget
    int taps;
  };
  const Row rows[] = {
      {"left inside", Qt::LeftButton, {20, 10}, 1},
      {"right inside", Qt::RightButton, {20, 10}, 0},
      {"left outside", Qt::LeftButton, {140, 10}, 0},
  };
  for (const Row& r : rows) {
    ReleaseCounter parent;
    auto* tappable = new Tappable<QWidget>(&parent);
    tappable->setGeometry(0, 0, 100, 40);
    int taps = 0;
    tappable->onTap = [&taps] { ++taps; };
    QTest::mousePress(tappable, r.button, {}, QPoint(20, 10));
    QTest::mouseRelease(tappable, r.button, {}, r.at);
    EXPECT_EQ(taps, r.taps) << r.name;
    EXPECT_EQ(parent.releases, 0) << r.name;
  }
}

TEST(Tappable, WithoutATapNothingRunsAndATapMayReplaceItself) {
  QWidget parent;
  auto* tappable = new Tappable<QWidget>(&parent);
  tappable->setGeometry(0, 0, 100, 40);
  QTest::mouseClick(tappable, Qt::LeftButton, {}, QPoint(20, 10));  // no onTap: nothing to run

  // A tap that rebuilds what owns the row sets a new onTap while the old one runs;
  // the running one keeps what it holds until it returns.
  int seen = 0;
  tappable->onTap = [&seen, tappable, held = std::make_shared<int>(7)] {
    tappable->onTap = [] {};
    seen = *held;
  };
  QTest::mouseClick(tappable, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(seen, 7);
}

}  // namespace
}  // namespace wendrake
