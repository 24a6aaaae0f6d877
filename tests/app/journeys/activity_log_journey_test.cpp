// The activity log while device commands come in: a user who has device commands run
// on this client turns on the connection activity indicator, opens the connection
// activity log from the pane's lock chip, adds the app's own events (where device
// commands are logged) and scrolls the list down with the wheel, step by step, while
// more commands arrive. Each command's row names it and how it ended, and at every
// step, and at every paint of the list, rows are drawn where the list is.
#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/services/activity/activity_log_service.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/spawn.h"
#include "tests/app/journeys/journey_fixture.h"

namespace wendrake::testing {
namespace {

// Counts, at each paint of a list's viewport, the rows it had in view; a paint with
// none drew a blank list.
class BlankPaints : public QObject {
 public:
  explicit BlankPaints(QScrollArea* list) : list_(list) { list->viewport()->installEventFilter(this); }
  int rowsInView() const {
    if (!list_ || !list_->widget()) return 0;
    int shown = 0;
    const QRect view = list_->viewport()->rect();
    for (QWidget* row : list_->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (row->isVisible() && QRect(row->mapTo(list_->viewport(), QPoint(0, 0)), row->size()).intersects(view)) ++shown;
    }
    return shown;
  }
  int blank = 0;
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      if (rowsInView() == 0) ++blank;
    }
    return false;
  }

 private:
  QPointer<QScrollArea> list_;
};

class ActivityLogJourney : public JourneyTest {
 protected:
  // The log is opened as the program's start opens it (the fixture's client skips that
  // step), and closed again, so that no later test writes into this test's folders.
  void SetUp() override {
    JourneyTest::SetUp();
    spawn(Telemetry::instance().init(), "journey.activity_log");
    ASSERT_TRUE(waitUntil([] { return ActivityLogService::instance().initialized(); }));
  }
  void TearDown() override {
    JourneyTest::TearDown();
    Telemetry::instance().resetForTesting();
    ActivityLogService::instance().resetForTesting();
  }

  // The wheel turned down by `notches` over `at`, as a mouse does.
  void wheelDown(QWidget* at, int notches) {
    const QPoint local(at->width() / 2, at->height() / 2);
    for (int i = 0; i < notches; ++i) {
      QWheelEvent wheel(QPointF(local), QPointF(at->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(at, &wheel);
    }
  }
};

TEST_F(ActivityLogJourney, ScrollingDownWhileDeviceCommandsArriveKeepsTheRowsDrawn) {
  signIn();
  // Commands that run and commands that are refused (no full capture was allowed).
  for (int i = 0; i < 24; ++i) ASSERT_TRUE(deviceCommand(QStringLiteral("status"))) << "command " << i;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(deviceCommand(QStringLiteral("screenshot"))) << "command " << i;

  // The indicator is off by default: Settings, found by its name, turned on.
  ASSERT_TRUE(click(QStringLiteral("Settings")));
  ASSERT_TRUE(click(QStringLiteral("Search settings")));
  type(QStringLiteral("connection activity"));
  ASSERT_TRUE(click(QStringLiteral("Connection activity indicator")));
  ASSERT_TRUE(waitForWidget(QStringLiteral("Machines & connections")));
  ASSERT_TRUE(click(QStringLiteral("Connection activity indicator")));
  ASSERT_TRUE(click(QStringLiteral("Back")));
  ASSERT_TRUE(click(QStringLiteral("Work")));

  ASSERT_TRUE(openDemoPane());
  ASSERT_TRUE(click(QStringLiteral("Mobile work item lock active"))) << "the pane shows no lock chip";
  QWidget* title = waitForWidget(QStringLiteral("Connection Activity"));
  ASSERT_TRUE(title) << "the lock chip opened no activity log";
  ASSERT_TRUE(click(QStringLiteral("app")));
  ASSERT_TRUE(waitForText(QStringLiteral("Device command status: ok")));
  EXPECT_TRUE(waitForText(QStringLiteral("Device command screenshot: screenshot_not_permitted")));

  // The list is what lies under the middle of the sheet.
  QWidget* sheet = title->parentWidget();
  QWidget* under = sheet->childAt(sheet->width() / 2, sheet->height() * 2 / 3);
  QScrollArea* list = nullptr;
  for (QWidget* w = under; w && !list; w = w->parentWidget()) list = qobject_cast<QScrollArea*>(w);
  ASSERT_TRUE(list) << "nothing scrolls under the sheet's middle";
  BlankPaints paints(list);
  picture(QStringLiteral("opened"));

  // Down to the end, ten notches a step, a command arriving at every step.
  QScrollBar* bar = list->verticalScrollBar();
  for (int step = 0; step < 60 && bar->value() < bar->maximum(); ++step) {
    SCOPED_TRACE(step);
    wheelDown(list->viewport(), 10);
    ASSERT_TRUE(deviceCommand(QStringLiteral("status")));
    int least = paints.rowsInView();
    (void)waitUntil([&] {
      least = std::min(least, paints.rowsInView());
      return false;
    }, 150);
    EXPECT_GT(least, 0) << "the list is blank at " << bar->value() << " of " << bar->maximum();
    if (HasFailure()) break;
  }
  // The rest of the way, turning on while the client's own events still come in.
  EXPECT_TRUE(waitUntil([&] {
    wheelDown(list->viewport(), 20);
    return bar->value() == bar->maximum();
  }, 5000)) << "the wheel did not reach the end of the list: " << bar->value() << " of " << bar->maximum();
  EXPECT_GT(paints.rowsInView(), 0) << "the end of the list is blank";
  picture(QStringLiteral("scrolled"));
  EXPECT_GT(paints.paints, 0) << "the list was never drawn while it scrolled";
  EXPECT_EQ(paints.blank, 0) << paints.blank << " of " << paints.paints << " paints of the list drew no row";
}

}  // namespace
}  // namespace wendrake::testing
