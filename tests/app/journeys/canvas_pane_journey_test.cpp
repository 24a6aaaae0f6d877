// Opening a pane from a canvas card: the pane takes the keyboard at once, the plugin
// notice that shows over it leaves the pane's header and controls uncovered, and
// closing the notice gives the keyboard back to the pane.
#include <QWidget>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

QRect onWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

TEST_F(JourneyTest, TypingRightAfterOpeningAPaneFromACanvasCardReachesTheShell) {
  signIn();
  // The demo pane's card, named by its command and folder.
  QWidget* card = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (card = findContaining(daemon().tmux().homePath())) != nullptr; }))
      << "no card for the demo pane";
  click(card);

  // The pane opens with the keyboard in it, under the notice of the project's plugins.
  ASSERT_NE(waitForWidget(QStringLiteral("Project controls are available")), nullptr)
      << "the plugin notice did not show over the pane";
  ASSERT_NE(waitForWidget(QStringLiteral("Select project or work item")), nullptr) << "no pane header";
  picture(QStringLiteral("pane-open"));
  type(QStringLiteral("echo hello"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("hello")); }))
      << "keys typed right after opening the pane did not reach it:\n"
      << capturePane(demoPane()).toStdString();

  // The notice leaves the pane's header uncovered: it starts below the header's row.
  const QRect notice = onWindow(find(QStringLiteral("Project controls are available")));
  const QRect header = onWindow(find(QStringLiteral("Select project or work item")));
  EXPECT_GT(notice.top(), header.bottom()) << "the notice covers the pane header";

  // Closing the notice gives the keyboard back to the pane.
  ASSERT_TRUE(click(QStringLiteral("Dismiss extension notice")));
  ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("Project controls are available")); }));
  type(QStringLiteral("echo again"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("again")); }))
      << "keys typed after closing the notice did not reach the pane:\n"
      << capturePane(demoPane()).toStdString();
  picture(QStringLiteral("typed"));
}

}  // namespace
}  // namespace wendrake::testing
