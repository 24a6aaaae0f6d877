// A pane opened from afar: while the user looks at one pane, a remote operator opens
// another pane of the same machine. The header, the body and the keyboard all move
// to the opened pane together: what the user types then runs there, and only there.
#include <QWidget>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class RemoteOpenJourney : public JourneyTest {
 protected:
  // Every pane header on screen names `part` in its title rows (at least one header).
  bool headersName(const QString& part) const {
    const QList<QWidget*> headers = findAll(QStringLiteral("Select project or work item"));
    if (headers.isEmpty()) return false;
    return std::all_of(headers.begin(), headers.end(), [&](const QWidget* header) {
      const QList<QWidget*> rows = header->findChildren<QWidget*>();
      return std::any_of(rows.begin(), rows.end(),
                         [&](const QWidget* row) { return row->isVisible() && row->toolTip().contains(part); });
    });
  }

  // The keyboard is in the pane under the one header on screen: a user waits for the
  // cursor there before typing.
  bool keysUnderHeader() const {
    const QList<QWidget*> headers = findAll(QStringLiteral("Select project or work item"));
    if (headers.size() != 1) return false;
    for (const QWidget* w = keyboardFocus(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("terminal-screen")) return w->isAncestorOf(headers.front());
    }
    return false;
  }

  // Types a command into what holds the keyboard and waits for its output in `pane`.
  bool runsIn(const QString& pane, const QString& word) {
    type(QStringLiteral("echo ") + word);
    press(Qt::Key_Return);
    return waitUntil([&] { return showsLine(capturePane(pane), word); });
  }
};

TEST_F(RemoteOpenJourney, ARemoteOpenMovesHeaderBodyAndKeysToTheOpenedPane) {
  signIn();
  const peers::TmuxServer& tmux = daemon().tmux();
  // The cards read "<command> in <folder>, <state>, in <project>".
  const auto card = [&](const QString& folder) -> QWidget* {
    QWidget* found = nullptr;
    (void)waitUntil([&] { return (found = findContaining(folder + QStringLiteral(", "))) != nullptr; });
    return found;
  };
  ASSERT_NE(card(tmux.homePath()), nullptr) << "no card for the demo pane";

  // A second pane beside the demo pane in its window, working in a folder of its
  // own, as the split pane of `make run`.
  const QString second = splitDemoPane(QStringLiteral("remote-work"));
  ASSERT_FALSE(second.isEmpty()) << "tmux made no second pane";

  // The user opens the second pane first, then works in the demo pane: both are out
  // on the stage, the demo pane in front.
  QWidget* secondCard = card(tmux.homePath() + QStringLiteral("/remote-work"));
  ASSERT_NE(secondCard, nullptr) << "no card for the second pane";
  click(secondCard);
  ASSERT_TRUE(waitUntil([&] { return headersName(QStringLiteral("remote-work")) && keysUnderHeader(); })) << "the second pane did not open";
  click(card(tmux.homePath()));
  ASSERT_TRUE(waitUntil([&] { return !headersName(QStringLiteral("remote-work")) && keysUnderHeader(); }))
      << "the demo pane did not come to the front";
  ASSERT_TRUE(runsIn(demoPane(), QStringLiteral("first-ok"))) << "keys did not reach the demo pane:\n"
                                                              << capturePane(demoPane()).toStdString();
  picture(QStringLiteral("before-open"));

  // The remote operator opens the second pane, as scripts/device-command does.
  const std::optional<Json> opened =
      deviceCommand(QStringLiteral("openPane"), Json{{"paneId", second.toStdString()}}, 3 * kStepMs);
  ASSERT_TRUE(opened.has_value()) << "openPane never answered";
  ASSERT_EQ(opened->value("ok", false), true) << opened->dump();

  // Header, body and keys have moved to it together.
  EXPECT_TRUE(waitUntil([&] { return headersName(QStringLiteral("remote-work")); }))
      << "the header still names the pane shown before";
  EXPECT_TRUE(waitUntil([&] { return keysUnderHeader(); })) << "the keyboard is not in the pane under the header";
  picture(QStringLiteral("remote-open"));
  EXPECT_TRUE(runsIn(second, QStringLiteral("remote-ok")))
      << "keys typed after the remote open did not reach the opened pane:\n"
      << capturePane(second).toStdString();
  EXPECT_FALSE(capturePane(demoPane()).contains(QStringLiteral("remote-ok")))
      << "keys typed after the remote open reached the pane shown before:\n"
      << capturePane(demoPane()).toStdString();
  picture(QStringLiteral("typed"));
}

}  // namespace
}  // namespace wendrake::testing
