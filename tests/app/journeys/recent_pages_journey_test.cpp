// Back to a pane of another machine through the header's recent pages: the user
// works in a pane of the second machine, then in the demo machine's pane, and picks
// the second machine's pane from "Recent pages". Its kept screen comes to the front
// with the keyboard, sets the session up for its own machine again, and what the
// user types runs there and only there.
#include <memory>

#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>

#include "app/main/my_app.h"
#include "app/models/connections_state.h"
#include "app/providers/connections_provider.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {
namespace {

class RecentPagesJourney : public JourneyTest {
 protected:
  void SetUp() override {
    JourneyTest::SetUp();
    if (HasFatalFailure()) return;
    peers::TmuxTestDaemonOptions options;
    options.daemonId = QStringLiteral("tmux-second");
    options.host = QStringLiteral("second-box");
    options.server.session = QStringLiteral("notes");
    second_ = std::make_unique<peers::TmuxTestDaemon>(options);
    QString why;
    ASSERT_TRUE(second_->start(&why)) << why.toStdString();
    ASSERT_NE(second_->listen(), 0);
    fleet().addDaemon(*second_);
  }
  void TearDown() override {
    JourneyTest::TearDown();
    second_.reset();
  }

  // A card reads "<title>, <state>, in <project>"; the demo pane's title names its
  // folder, the second machine's pane is the one card of its project "notes".
  QWidget* card(const QString& part) {
    QWidget* found = nullptr;
    (void)waitUntil([&] { return (found = findContaining(part)) != nullptr; });
    return found;
  }

  // The keyboard is in the pane under the one pane header on screen (a staged pane
  // of another project waits below the view, where nothing of it shows).
  bool keysUnderHeader() const {
    QList<QWidget*> headers = findAll(QStringLiteral("Select project or work item"));
    headers.removeIf([](const QWidget* header) { return header->visibleRegion().isEmpty(); });
    if (headers.size() != 1) return false;
    for (const QWidget* w = keyboardFocus(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("terminal-screen")) return w->isAncestorOf(headers.front());
    }
    return false;
  }

  QString capture(const peers::TmuxTestDaemon& daemon) const {
    return daemon.tmux()
        .run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), daemon.demoPaneId()})
        .out;
  }

  // Types a command into what holds the keyboard and waits for its output there.
  bool runsIn(const peers::TmuxTestDaemon& daemon, const QString& word, int timeoutMs = kStepMs) {
    type(QStringLiteral("echo ") + word);
    press(Qt::Key_Return);
    return waitUntil([&] { return showsLine(capture(daemon), word); }, timeoutMs);
  }

  // The popup's row whose lines name `part` (the subtitle names the machine).
  QWidget* historyRow(const QString& part) {
    const QList<QWidget*> rows = window().findChildren<QWidget*>();
    for (QWidget* row : rows) {
      if (!row->isVisible() || !row->objectName().startsWith(QLatin1String("history-row:"))) continue;
      for (const QLabel* line : row->findChildren<QLabel*>()) {
        if (line->text().contains(part)) return row;
      }
    }
    return nullptr;
  }

  std::unique_ptr<peers::TmuxTestDaemon> second_;
};

TEST_F(RecentPagesJourney, ARecentPageOfAnotherMachineOpensAtOnce) {
  signIn();
  // The hub tells of a machine's panes again when its tree changes; the second
  // machine's first word may come before the client knows the machine, so it says it
  // again once the machine is known, as a hub does on its next change.
  ASSERT_TRUE(waitUntil([&] {
    return container().read(connectionsProvider).getById(QStringLiteral("account-machine-tmux-second")).has_value();
  }));
  fleet().pushSnapshot();
  QWidget* secondCard = card(QStringLiteral(", in notes"));
  ASSERT_NE(secondCard, nullptr) << "no card for the second machine's pane";
  click(secondCard);
  ASSERT_TRUE(waitUntil([&] { return keysUnderHeader(); })) << "the second machine's pane did not open";
  ASSERT_TRUE(runsIn(*second_, QStringLiteral("second-first"))) << capture(*second_).toStdString();

  QWidget* demoCard = card(daemon().tmux().homePath() + QStringLiteral(", "));
  ASSERT_NE(demoCard, nullptr) << "no card for the demo pane";
  click(demoCard);
  ASSERT_TRUE(waitUntil([&] { return keysUnderHeader(); }));
  ASSERT_TRUE(runsIn(daemon(), QStringLiteral("demo-first"))) << capture(daemon()).toStdString();

  ASSERT_TRUE(click(QStringLiteral("Recent pages")));
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = historyRow(QStringLiteral("tmux-second"))) != nullptr; }))
      << "no row of the second machine's pane: " << picture(QStringLiteral("recent-pages")).toStdString();
  picture(QStringLiteral("recent-pages"));
  QElapsedTimer took;
  took.start();
  click(row);
  // Promptly, and there: the pane used to show while the keys went to the demo pane
  // behind it, or nowhere until a late recovery set the session up again.
  ASSERT_TRUE(runsIn(*second_, QStringLiteral("second-again"), 12'000))
      << "the picked pane did not take the keys within " << took.elapsed() << " ms:\n"
      << capture(daemon()).toStdString() << "\n" << picture(QStringLiteral("recent-pick")).toStdString();
  EXPECT_FALSE(showsLine(capture(daemon()), QStringLiteral("second-again"))) << "the keys went to the demo pane";
  std::printf("[journey] the recent page opened and ran a command in %lld ms\n", static_cast<long long>(took.elapsed()));
}

}  // namespace
}  // namespace wendrake::testing
