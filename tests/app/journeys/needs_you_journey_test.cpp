// What needs the user is told the same way everywhere: a program that finishes in a
// pane the user has not looked at is counted by the bell, the needs-you sheet names
// and lists it (folded among the quiet panes when its pane is back at the prompt)
// without also saying that nothing needs the user, and Activity's queue holds it
// rather than reading clear.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "app/components/dl_text.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class NeedsYouJourney : public JourneyTest {
 protected:
  // The open needs-you sheet, or null.
  static QWidget* sheet() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (QWidget* view : top->findChildren<QWidget*>(QStringLiteral("needs-you-view")))
        if (view->isVisible()) return view;
    }
    return nullptr;
  }

  // A visible widget of the open sheet whose name or text contains `part`.
  static QWidget* inSheet(const QString& part) {
    QWidget* view = sheet();
    if (!view) return nullptr;
    for (QWidget* w : view->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      QString text = w->accessibleName();
      if (const auto* label = qobject_cast<const QLabel*>(w)) text += u'\n' + label->text();
      if (const auto* drawn = qobject_cast<const DLText*>(w)) text += u'\n' + drawn->text();
      if (text.contains(part)) return w;
    }
    return nullptr;
  }
};

TEST_F(NeedsYouJourney, TheBellTheSheetAndActivityCountOneWaitingPaneAlike) {
  signIn();
  ASSERT_TRUE(daemon().tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), demoPane(),
                                   QStringLiteral("sleep 3; echo demo-finished"), QStringLiteral("Enter")}).ok);
  ASSERT_NE(waitForWidget(QStringLiteral("Needs you (1)"), 3 * kStepMs), nullptr) << "the bell counts nothing";

  // The sheet: its title counts the pane, it lists the pane (open or under the quiet
  // fold), and it does not say that nothing needs the user.
  ASSERT_TRUE(click(QStringLiteral("Needs you (1)")));
  ASSERT_NE(waitForWidget(QStringLiteral("1 needs you")), nullptr) << "the sheet's title does not count the pane";
  ASSERT_TRUE(waitUntil([&] { return inSheet(daemon().tmux().homePath()) || inSheet(QStringLiteral("Quiet · 1")); }))
      << "the sheet lists no row of the demo pane";
  picture(QStringLiteral("sheet"));
  EXPECT_EQ(inSheet(QStringLiteral("Nothing needs you")), nullptr)
      << "the sheet says nothing needs the user under a title that counts one";
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; })) << "the sheet did not close";

  // Activity's queue holds the same pane.
  ASSERT_TRUE(click(QStringLiteral("Activity")));
  ASSERT_NE(waitForWidget(QStringLiteral("Needs attention")), nullptr) << "Activity shows no queue";
  picture(QStringLiteral("activity"));
  EXPECT_EQ(find(QStringLiteral("Queue clear")), nullptr) << "Activity reads clear while the bell counts one";
  EXPECT_NE(findContaining(QStringLiteral("tmux-demo \u00B7 demo")), nullptr) << "Activity's queue does not hold the pane";
}

}  // namespace
}  // namespace wendrake::testing
