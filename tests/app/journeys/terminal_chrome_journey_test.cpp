// The terminal page's chrome as a user meets it: Back from a pane's full page and a
// later start of the client, and input typed while the machine's daemon is away.
#include <QLabel>
#include <QWidget>

#include "app/main/my_app.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class TerminalChromeJourney : public JourneyTest {
 protected:
  // The pane's page is up: its header names the pane.
  bool onThePane() const { return find(QStringLiteral("Select project or work item")) != nullptr; }

  // The visible label whose text ends with "chars queued".
  QString queuedLine() {
    for (QLabel* label : window().findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().endsWith(QStringLiteral(" chars queued"))) return label->text();
    }
    return {};
  }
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

TEST_F(TerminalChromeJourney, InputTypedWhileTheDaemonIsAwayIsCountedInTheBannerAndClearedFromIt) {
  signIn();
  // The machine's daemon turns every sign-in away: the pane cannot be set up.
  daemon().setTokenCheck([](const QString&) { return false; });
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  const QString word = QStringLiteral("echo away");
  type(word);
  ASSERT_TRUE(waitUntil([&] { return !queuedLine().isEmpty(); }, 4 * kStepMs))
      << "no failure banner counting the queued input while the daemon refuses";
  EXPECT_EQ(queuedLine(), QString::number(word.size()) + QStringLiteral(" chars queued"));
  picture(QStringLiteral("queued-in-banner"));

  QWidget* clear = find(QStringLiteral("Clear queued input"));
  ASSERT_NE(clear, nullptr) << "no clear control beside the queued count";
  click(clear);
  EXPECT_TRUE(waitUntil([&] { return queuedLine().isEmpty(); })) << "the queue was not emptied: " << queuedLine().toStdString();

  // The daemon takes the sign-in again: the pane comes back by itself and what is
  // typed now runs there.
  daemon().setTokenCheck([](const QString&) { return true; });
  const QString failure = QStringLiteral("All daemon routes failed");
  ASSERT_NE(findContaining(failure), nullptr) << "the banner does not say why the pane failed";
  ASSERT_TRUE(waitUntil([&] { return findContaining(failure) == nullptr; }, 4 * kStepMs))
      << "the pane did not come back once the daemon took the sign-in again";
  type(QStringLiteral("echo back-$((6*7))"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("back-42")); }))
      << capturePane(demoPane()).toStdString();
  EXPECT_FALSE(capturePane(demoPane()).contains(QStringLiteral("echo away"))) << "the cleared input was typed";
}

}  // namespace
}  // namespace wendrake::testing
