// A real tmux pane end to end: signed in to the test hub, whose fleet comes from a
// tmux-backed test daemon; the direct route is planned and probed, the pane screen
// attaches, keys typed into its view reach the shell, and an outage in the middle
// of typing loses and doubles nothing. Timers run on the fake clock, advanced while
// the loopback I/O and tmux run.
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/models/hub_tree.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/navigation/address_bar.h"
#include "app/services/session/session_service.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/navigator.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The text of ANSI-coloured lines, without their escape sequences.
QStringList tmuxRoadPlainLines(const QString& ansi) {
  static const QRegularExpression escapes(QStringLiteral("\x1b(\\[[0-9;?<>=]*[ -/]*[@-~]|\\][^\x07\x1b]*(\x07|\x1b\\\\)|[()][0-9A-Za-z])"));
  QString plain = ansi;
  plain.remove(escapes);
  QStringList lines = plain.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    line.remove(QLatin1Char('\r'));
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  }
  return lines;
}

// Gone or a zombie: nothing of it runs any more.
bool tmuxRoadProcessGone(qint64 pid) {
  if (pid <= 0) return true;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() && text[close + 2] == 'Z';
}

class TmuxPaneRoad : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    previousRoot = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders.path());
    HubPeripheryTest::SetUp();
    QString why;
    ASSERT_TRUE(daemon->start(&why)) << why.toStdString();
    ASSERT_NE(daemon->listen(), 0);
    const QString accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    fleet = std::make_unique<peers::TmuxHubFleet>(hub, accounts, *daemon, accountId);
    connectSignedInAs(QStringLiteral("ada"), {overrideWithValue(directRouteAllowsLoopbackProvider, true)});
  }

  void TearDown() override {
    harness.reset();
    accountRecord = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
    AppFolders::overrideRoot(previousRoot);
    // The test leaves no tmux server, socket or shell behind.
    const QString socket = daemon->tmux().socketPath();
    const qint64 server = daemon->tmux().serverPid();
    const qint64 shell = daemon->tmux().shellPid();
    fleet.reset();
    daemon.reset();
    EXPECT_TRUE(testing::waitFor([&] { return tmuxRoadProcessGone(server) && tmuxRoadProcessGone(shell); }, 5000))
        << "tmux server " << server << " or shell " << shell << " still runs";
    EXPECT_FALSE(QFile::exists(socket)) << socket.toStdString();
  }

  // Waits for the fleet's machine to be known, then opens its demo pane as the
  // start-up location link would.
  TerminalScreen* openDemoPane() {
    // As the home screen does: the account record brings the machine in as a connection.
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    if (!settle([&] { return container->read(connectionsProvider).getById(fleet->connectionId()).has_value(); }))
      return nullptr;
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
    auto* home = new QWidget;
    navigator = harness->mount(new Navigator(home, QStringLiteral("home")));
    openPaneThroughRouter(*navigator, *container,
                          PaneOpenRequest{.connectionId = fleet->connectionId(),
                                          .sessionName = daemon->sessionName(),
                                          .windowIndex = 0,
                                          .paneId = daemon->demoPaneId(),
                                          .reason = QStringLiteral("deep-link")});
    harness->settle();
    return dynamic_cast<TerminalScreen*>(navigator->currentPage());
  }

  bool advanceUntil(const std::function<bool()>& done, int steps = 400) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(Millis(50));
      harness->settle();
    }
    return done();
  }

  QStringList viewLines(TerminalScreen* screen) const { return tmuxRoadPlainLines(screen->state().viewData().content); }
  // tmux's own screen of the pane, without colours.
  QStringList tmuxLines() const {
    const peers::TmuxCall call = daemon->tmux().run({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                                    QStringLiteral("-t"), daemon->demoPaneId()});
    return tmuxRoadPlainLines(call.out);
  }
  QString tmuxFormat(const QString& format) const {
    return daemon->tmux()
        .run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), daemon->demoPaneId(),
              format})
        .out.trimmed();
  }

  AnsiTextView* viewOf(TerminalScreen* screen) const {
    TerminalStage* stage = screen->findChild<TerminalStage*>();
    return stage ? stage->view() : nullptr;
  }

  // Types text and keys into the terminal view as a user would.
  void type(TerminalScreen* screen, const QString& text, bool enter = false) {
    AnsiTextView* view = viewOf(screen);
    ASSERT_NE(view, nullptr);
    view->setFocus();
    QTest::keyClicks(view, text);
    if (enter) QTest::keyClick(view, Qt::Key_Return);
    harness->settle();
  }

  QTemporaryDir folders;
  QString previousRoot;
  std::unique_ptr<peers::TmuxTestDaemon> daemon = std::make_unique<peers::TmuxTestDaemon>();
  std::unique_ptr<peers::TmuxHubFleet> fleet;
  ProviderSubscription accountRecord;
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
};

TEST_F(TmuxPaneRoad, TypedCommandEchoesInTheViewAndTheScreenFitsTheWindow) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr) << "the demo pane screen opened";
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(QStringLiteral("$")); }))
      << "prompt in view: " << screen->state().viewData().content.toStdString();

  const QString word = QStringLiteral("hello-%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
  type(screen, QStringLiteral("echo ") + word, true);
  // The command line, then its output on a line of its own.
  ASSERT_TRUE(advanceUntil([&] {
    const QStringList lines = viewLines(screen);
    const qsizetype command = lines.indexOf(QStringLiteral("$ echo ") + word);
    return command >= 0 && lines.indexOf(word, command + 1) > command;
  })) << "view: " << viewLines(screen).join(QLatin1Char('\n')).toStdString()
      << "\ntmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();

  // After the viewport fit the screen's grid is tmux's window.
  ASSERT_TRUE(advanceUntil([&] {
    const TerminalViewData& data = screen->state().viewData();
    return tmuxFormat(QStringLiteral("#{window_width}x#{window_height}")) ==
           QStringLiteral("%1x%2").arg(data.paneWidth).arg(data.paneHeight);
  })) << "tmux " << tmuxFormat(QStringLiteral("#{window_width}x#{window_height}")).toStdString() << ", screen "
      << screen->state().viewData().paneWidth << "x" << screen->state().viewData().paneHeight;

  harness->renderToPng(QStringLiteral("tmux-pane-echo"));
}

TEST_F(TmuxPaneRoad, AnOutageWhileTypingLosesAndDoublesNothing) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(QStringLiteral("$")); }));
  type(screen, QStringLiteral("echo re"));
  ASSERT_TRUE(advanceUntil([&] { return tmuxLines().contains(QStringLiteral("$ echo re")); }))
      << "tmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();

  daemon->abortAll();
  type(screen, QStringLiteral("conn-ok"), true);
  ASSERT_TRUE(advanceUntil(
      [&] {
        const QStringList lines = tmuxLines();
        return lines.contains(QStringLiteral("reconn-ok"));
      },
      800))
      << "tmux: " << tmuxLines().join(QLatin1Char('\n')).toStdString();
  // Let any late replay arrive before counting.
  advance(Millis(3000));
  harness->settle();
  const QStringList lines = tmuxLines();
  EXPECT_EQ(lines.count(QStringLiteral("$ echo reconn-ok")), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.count(QStringLiteral("reconn-ok")), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_GE(daemon->connections().size(), 2u) << "the client connected again";
}

// Whether the hub's latest tree lists the pane.
bool tmuxRoadTreeHasPane(const HubState& state, const QString& paneId) {
  if (!state.treeSnapshot) return false;
  for (const HubTreeMachine& machine : state.treeSnapshot->machines)
    for (const HubTreeSession& session : machine.sessions)
      for (const HubTreeWindow& window : session.windows)
        for (const HubTreePane& pane : window.panes)
          if (pane.paneId == paneId) return true;
  return false;
}

TEST_F(TmuxPaneRoad, APaneKilledWhileShownLeavesTheClientResponsiveAndLeavesTheTree) {
  TerminalScreen* screen = openDemoPane();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return viewLines(screen).contains(QStringLiteral("$")); }));
  // A second pane keeps the session alive once the shown one is gone.
  const peers::TmuxCall split = daemon->tmux().run(
      {QStringLiteral("split-window"), QStringLiteral("-d"), QStringLiteral("-P"), QStringLiteral("-F"),
       QStringLiteral("#{pane_id}"), QStringLiteral("-t"), daemon->demoPaneId()});
  ASSERT_TRUE(split.ok) << split.err.toStdString();
  const QString other = split.out.trimmed();
  ASSERT_TRUE(advanceUntil([&] { return tmuxRoadTreeHasPane(state(), other); }));

  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), daemon->demoPaneId()}).ok);
  ASSERT_TRUE(advanceUntil([&] { return !tmuxRoadTreeHasPane(state(), daemon->demoPaneId()); }))
      << "the next tree no longer lists the killed pane";
  ASSERT_TRUE(tmuxRoadTreeHasPane(state(), other));
  // Still running and taking events: the screen stays, keys go nowhere harmful.
  advance(Millis(2000));
  harness->settle();
  ASSERT_EQ(navigator->currentPage(), screen);
  type(screen, QStringLiteral("x"));
  advance(Millis(500));
  harness->settle();
  EXPECT_TRUE(screen->isVisible());
}

}  // namespace
}  // namespace wendrake
