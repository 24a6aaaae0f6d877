#pragma once
// The terminal screen end to end: opened through the pane-open router on a
// navigator, over the hub link signed in to the test hub and the shared daemon
// client and session service on the test daemon over loopback, on a fake clock.
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/services/navigation/address_bar.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/recorder/session_recorder.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

// Keeps the console lines while alive and passes them on.
struct TerminalRoadConsoleCapture : QStringList {
  TerminalRoadConsoleCapture() {
    previous = setConsoleSink([this](LogLevel level, const QString& line) {
      append(line);
      if (previous) previous(level, line);
    });
  }
  ~TerminalRoadConsoleCapture() { setConsoleSink(previous); }
  LogSink previous;
};

class TerminalScreenRoad : public HubPeripheryTest {
 protected:
  void SetUp() override {
    // What the session and the recorder persist must not reach the next test.
    previousRoot = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders.path());
    HubPeripheryTest::SetUp();
    ASSERT_NE(daemon.listen(), 0);
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  void TearDown() override {
    (void)closeAndRunOut();
    // Sockets and pages the container let go finish closing here, so nothing of this
    // test writes to the shared diagnostic logs during the next one.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
      runPendingMicrotasks();
    }
    (void)pumpEvents(20);
    AppFolders::overrideRoot(previousRoot);
  }

  // Closes the window and disposes the container, as quitting does, then lets what
  // they left waiting on the clock (a reconnect's pauses and probes, retries) run out
  // as it would in the program: left to the fake clock's end, it would never resume
  // and would keep what it holds, the daemon client among it. Returns whether every
  // wait ended.
  bool closeAndRunOut() {
    harness.reset();
    // Pages the navigator let go are deleted later; they go before their container.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
    // The session's start opened a recording of the process-wide recorder, which ticks
    // every second; a later switch of diagnostic logging would otherwise close it in
    // another test.
    SessionRecorder::instance().resetForTesting();
    return runOutPendingTimers(clock);
  }

  // The hub's tree with the one machine, named `node`, its daemon up or down.
  Json machineTreeFrame(qint64 generation, const QString& node, bool daemonUp, const QString& directUrl = {}) const {
    Json frame = hubTreeSnapshotFrame(
        generation, {FixtureMachine{.node = node, .hostId = QStringLiteral("h1"), .daemonUp = daemonUp}});
    frame["machines"][0]["direct_websocket_urls"] =
        Json::array({(directUrl.isEmpty() ? daemon.url() : directUrl).toStdString()});
    frame["machines"][0]["daemon_public_key"] = daemon.publicKeyBase64().toStdString();
    return frame;
  }

  void signInWithMachine(const QString& directUrl = {}, std::vector<Override> extra = {}) {
    const Json frame = machineTreeFrame(1, machineNode, true, directUrl);
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    extra.push_back(overrideWithValue(directRouteAllowsLoopbackProvider, true));
    connectSignedIn(std::move(extra));
    ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
    Connection connection;
    connection.id = QStringLiteral("c1");
    connection.name = QStringLiteral("studio");
    connection.daemonId = QStringLiteral("test-daemon");
    auto added = start(container->read(connectionsProvider).add(connection));
    ASSERT_TRUE(waitFor([&] { return added->has_value(); }));
  }

  // A navigator in the harness window, with an empty home page under the terminal.
  Navigator& mountNavigator() {
    harness = std::make_unique<WidgetHarness>(*container, QSize(900, 560));
    auto* home = new QWidget;
    home->setObjectName(QStringLiteral("home"));
    navigator = harness->mount(new Navigator(home, QStringLiteral("home")));
    if (withOverlayHost) new OverlayHost(&harness->window());
    return *navigator;
  }

  // Opens c1 through the router and waits for the pane text in the view record.
  TerminalScreen* openLive() {
    Navigator& nav = mountNavigator();
    openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
    harness->settle();
    TerminalScreen* screen = openedScreen();
    if (!screen) return nullptr;
    if (!advanceUntil([&] { return screen->state().viewData().content.contains(pane.screen().text); })) return nullptr;
    return screen;
  }

  // Opens c1 in the virtualised scrollback mode and waits until its pane has taken
  // the fitted size and the fit and reflow have settled; none when it does not.
  TerminalScreen* openVirtualizedAtFittedSize() {
    pane.setLeasesResizes(true);
    signInWithMachine();
    auto written = start(container->read(settingsProvider).setScrollbackMode(ScrollbackMode::virtualized));
    if (!waitFor([&] { return written->has_value(); })) return nullptr;
    TerminalScreen* screen = openLive();
    if (!screen) return nullptr;
    TerminalScreenState& s = screen->state();
    if (!advanceUntil([&] {
          return !pane.leaseHolder().isEmpty() && s.viewData().paneWidth == pane.screen().width &&
                 s.viewData().paneHeight == pane.screen().height && !s._viewportFitInFlight && !s._reflowing;
        })) {
      return nullptr;
    }
    advance(Millis(1000));
    harness->settle();
    return screen;
  }

  TerminalStage* stageOf(TerminalScreen* screen) const { return screen->findChild<TerminalStage*>(); }

  TerminalScreen* openedScreen() const {
    return navigator ? dynamic_cast<TerminalScreen*>(navigator->currentPage()) : nullptr;
  }

  // Moves the clock until `done`, letting the loopback I/O run between steps.
  bool advanceUntil(const std::function<bool()>& done, int steps = 400) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(Millis(50));
      harness->settle();
    }
    return done();
  }

  // Stops the recording the session's start opened and reads its timeline back, one
  // map a line, in the order written; empty (with a failure) when there is none.
  std::vector<Json> stopRecordingAndReadTimeline() {
    SessionRecorder& recorder = SessionRecorder::instance();
    const std::optional<QString> id = recorder.activeRecordingId();
    if (!id) {
      ADD_FAILURE() << "no recording runs";
      return {};
    }
    bool stopped = false;
    spawn([](SessionRecorder& r, bool& done) -> QCoro::Task<void> {
      co_await r.stopRecording();
      done = true;
    }(recorder, stopped), "test.stop_recording");
    if (!advanceUntil([&] { return stopped; })) {
      ADD_FAILURE() << "the recording did not stop";
      return {};
    }
    QFile file(SessionRecorder::recordingsRoot() + QLatin1Char('/') + *id + QStringLiteral("/timeline.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "no timeline at " << file.fileName().toStdString();
      return {};
    }
    std::vector<Json> lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
      if (raw.trimmed().isEmpty()) continue;
      const std::optional<Json> line = json::parse(raw);
      if (!line || !line->is_object()) {
        ADD_FAILURE() << "not a map: " << raw.toStdString();
        continue;
      }
      lines.push_back(*line);
    }
    return lines;
  }

  // The screen's diagnostic lines ("terminal.<event> {...}") since the fixture began.
  QStringList diagLines(const QString& event) const {
    QStringList out;
    for (const QString& line : console)
      if (line.contains(QStringLiteral("terminal.") + event + QLatin1Char(' '))) out << line;
    return out;
  }

  // The node the hub's first tree names the machine by; the connection's daemon is "test-daemon".
  QString machineNode = QStringLiteral("test-daemon");
  // The window gets the sheets, dialogs and snack bars layer the application shell has.
  bool withOverlayHost = false;
  QTemporaryDir folders;
  QString previousRoot;
  TerminalRoadConsoleCapture console;
  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon};
  std::unique_ptr<WidgetHarness> harness;
  QPointer<Navigator> navigator;
};

using TerminalScreenRoadFixture = TerminalScreenRoad;

}  // namespace wendrake::testing
