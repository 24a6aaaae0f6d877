// The terminal page's chrome as a user meets it: Back from a pane's full page and a
// later start of the client.
#include <QWidget>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class TerminalChromeJourney : public JourneyTest {
 protected:
  // The pane's page is up: its header names the pane.
  bool onThePane() const { return find(QStringLiteral("Select project or work item")) != nullptr; }
};

TEST_F(TerminalChromeJourney, BackFromThePaneAndAnotherStartOpensOnHome) {
  signIn();
  // A link to the machine's first pane opens it on the full terminal page.
  startAgain({QStringLiteral("wendrake://open?server=%1&session=%2&pane=0")
                  .arg(daemon().daemonId(), daemon().sessionName())});
  QWidget* back = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (back = find(QStringLiteral("Back"))) != nullptr && onThePane(); }))
      << "the link did not open the pane's page with its Back control";
  type(QStringLiteral("echo on-the-page"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("on-the-page")); }))
      << capturePane(demoPane()).toStdString();
  picture(QStringLiteral("pane-page"));
  click(back);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("Back")) == nullptr; })) << "Back did not leave the pane";
  picture(QStringLiteral("back-home"));

  startAgain();
  // The home comes up with the demo pane's card, and stays there.
  ASSERT_TRUE(waitUntil([&] { return findContaining(daemon().tmux().homePath() + QStringLiteral(", ")) != nullptr; }))
      << "the next start did not show home";
  EXPECT_FALSE(waitUntil([&] { return onThePane(); }, 1500)) << "the next start reopened the pane the user left";
  picture(QStringLiteral("started-on-home"));
}

}  // namespace
}  // namespace wendrake::testing
