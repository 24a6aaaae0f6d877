// A pane where the user starts a full-screen program and then makes the text bigger:
// vim brings the coach for the keys row (once), and Ctrl+= gives the pane fewer,
// larger columns, which tmux takes at once.
#include <QApplication>

#include "app/components/terminal_text/ansi_text_view.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class FullScreenPaneJourney : public JourneyTest {
 protected:
  int tmuxPaneWidth() {
    return daemon()
        .tmux()
        .run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), demoPane(),
              QStringLiteral("#{pane_width}")})
        .out.trimmed()
        .toInt();
  }
  // The columns the pane's terminal on screen draws.
  int shownColumns() const {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QWidget* w : top->findChildren<QWidget*>())
        if (auto* view = dynamic_cast<AnsiTextView*>(w); view && view->isVisible()) return view->inputs().cols;
    return 0;
  }
};

TEST_F(FullScreenPaneJourney, VimShowsTheKeysCoachAndControlEqualsNarrowsThePaneInTmux) {
  // Set-up: the demo pane runs under an agent harness, as its agent hook reports.
  daemon().tmux().run({QStringLiteral("set-option"), QStringLiteral("-p"), QStringLiteral("-t"), demoPane(),
                       QStringLiteral("@agent"), QStringLiteral("openclaw")});
  signIn();
  fleet().pushSnapshot();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";

  type(QStringLiteral("vim"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return findContaining(QStringLiteral("Full-screen app detected")) != nullptr; }))
      << "no coach; picture " << picture(QStringLiteral("full-screen-no-coach")).toStdString();
  picture(QStringLiteral("full-screen-coach"));
  press(Qt::Key_Escape);
  type(QStringLiteral(":q!"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return findContaining(QStringLiteral("Full-screen app detected")) == nullptr; }, 15000));

  ASSERT_TRUE(waitUntil([&] { return shownColumns() > 0 && tmuxPaneWidth() == shownColumns(); }))
      << "tmux " << tmuxPaneWidth() << ", shown " << shownColumns();
  const int before = tmuxPaneWidth();
  press(Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return tmuxPaneWidth() < before && tmuxPaneWidth() == shownColumns(); }))
      << "before " << before << ", tmux " << tmuxPaneWidth() << ", shown " << shownColumns();
  picture(QStringLiteral("full-screen-bigger-text"));
}

}  // namespace
}  // namespace wendrake::testing
