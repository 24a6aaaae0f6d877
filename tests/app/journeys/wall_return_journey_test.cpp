// Back from the wall to a healthy pane while another machine of the account never
// answers: the user pairs a second computer by code (its daemon is never reachable),
// opens the demo pane, puts panes of both machines on the wall, looks at the silent
// machine's tile and goes back home. The demo pane is live again at once: it shows
// no error of the other machine, and what is typed runs in it.
#include <QApplication>
#include <QWidget>

#include "tests/app/journeys/silent_machine_steps.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class WallReturnJourney : public SilentMachineJourney {
 protected:
  // The visible cards of the work list whose project is `project`.
  static int cardsInProject(const QString& project) {
    int n = 0;
    for (const QWidget* w : QApplication::allWidgets()) {
      if (w->isVisible() && w->accessibleName().endsWith(QStringLiteral(", in ") + project)) ++n;
    }
    return n;
  }
};

TEST_F(WallReturnJourney, BackFromTheWallTheHealthyPaneIsLiveAndShowsNoOtherMachinesError) {
  offerSilentMachine();
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  type(QStringLiteral("echo before-wall"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("before-wall")); }))
      << capturePane(demoPane()).toStdString();

  ASSERT_TRUE(click(QStringLiteral("All panes")));
  ASSERT_TRUE(pairByCode()) << "pairing by code did not finish";
  ASSERT_NE(waitForWidget(QString::fromLatin1(kSilentMachine)), nullptr) << "the grid does not show the paired machine";
  picture(QStringLiteral("paired"));

  // Both machines' panes on the wall; the silent machine's tile is the one in front.
  ASSERT_TRUE(click(QStringLiteral("Tiles view")));
  ASSERT_TRUE(addToWall(demoPane()));
  ASSERT_TRUE(addToWall(QStringLiteral("%1")));
  // Long enough for the silent machine's routes to fail.
  (void)waitUntil([&] { return foreignError() != nullptr; }, 8000);
  picture(QStringLiteral("wall"));

  // Home again, where the demo pane is.
  ASSERT_TRUE(click(QStringLiteral("Exit tiles")));
  ASSERT_TRUE(click(QStringLiteral("Back")));
  ASSERT_NE(waitForWidget(QStringLiteral("Select project or work item")), nullptr) << "no pane is shown at home";
  picture(QStringLiteral("home"));
  // Each machine lists its own panes: the demo project holds the demo pane only, not
  // a copy of it under the silent machine.
  EXPECT_EQ(cardsInProject(QStringLiteral("demo")), 1) << "the demo project lists panes of another machine";

  // Typed at once, with no click (the keyboard is back with the pane), it runs in the
  // demo pane; no error of the other machine shows over it, now or while the silent
  // machine keeps failing.
  type(QStringLiteral("echo after-wall"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("after-wall")); }))
      << "typed after the wall, the demo pane has:\n"
      << capturePane(demoPane()).toStdString();
  EXPECT_FALSE(waitUntil([&] { return foreignError() != nullptr; }, 6000))
      << "the demo pane shows another machine's error: "
      << (foreignError() ? foreignError()->accessibleName().toStdString() : std::string());
  picture(QStringLiteral("typed"));
}

}  // namespace
}  // namespace wendrake::testing
