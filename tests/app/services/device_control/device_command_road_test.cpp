// Device commands end to end: the test hub relays them to a signed-in client whose
// machine is a tmux-backed test daemon; the client opens, switches and releases real
// panes and commits text that tmux's own screen then shows. Timers run on the fake
// clock, advanced while the loopback I/O and tmux run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/providers/last_tessarch_relay_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/services/device_control/device_command_runner.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/peers/hub_device_commands.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class DeviceCommandRoad : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    connectSignedInAs(QStringLiteral("ada"), {overrideWithValue(directRouteAllowsLoopbackProvider, true)});
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    ASSERT_TRUE(fleetMachineListed());
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
    new OverlayHost(&harness->window());
    navigator = harness->mount(new Navigator(new QWidget, QStringLiteral("home")));

    DeviceControlUiPort ui;
    ui.navigatorReady = [this] { return !navigator.isNull(); };
    ui.popToRoot = [this] { navigator->popUntilFirst(); };
    ui.openPane = [this](const DeviceControlPaneOpen& request) {
      PaneOpenOptions options;
      options.sessionName = request.sessionName;
      options.windowIndex = request.windowIndex;
      options.paneId = request.paneId;
      options.reason = request.reason;
      spawn(container->read(paneOpenRouterProvider)
                ->openWithContainer(*navigator, *container, request.connectionId, std::move(options)),
            "test pane open");
    };
    runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), ui, QStringLiteral("default"),
                                                   17654);
    (void)testing::start(container->read(settingsProvider).setTessarchRelayEnabled(true));
  }

  void TearDown() override {
    runner.reset();
    harness.reset();
    accountRecord = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
    TmuxFleetTest::TearDown();
  }

  // Relays one command and advances the clock until its answer is back.
  Json relay(const QString& command, const Json& args = Json::object(), int steps = 600) {
    const QString id = commands.send(command, args);
    EXPECT_FALSE(id.isEmpty());
    for (int i = 0; i < steps && !commands.resultOf(id); ++i) {
      advance(Millis(50));
      harness->settle();
    }
    const Json* result = commands.resultOf(id);
    return result ? *result : Json();
  }
  bool advanceUntil(const std::function<bool()>& done, int steps = 400) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(Millis(50));
      harness->settle();
    }
    return done();
  }
  QString tmuxScreen(const QString& pane) const {
    return daemon->tmux().run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane}).out;
  }
  Json openDemoPane() {
    return relay(QStringLiteral("openPane"), Json{{"connectionId", fleet->connectionId().toStdString()},
                                                   {"session", daemon->sessionName().toStdString()},
                                                   {"window", 0},
                                                   {"paneId", daemon->demoPaneId().toStdString()}});
  }

  peers::HubDeviceCommands commands{hub};
  ProviderSubscription accountRecord;
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
  std::unique_ptr<DeviceCommandRunner> runner;
};

TEST_F(DeviceCommandRoad, PanesOpenCommitAndRelease) {
  // Without a terminal screen, input goes nowhere and says so.
  Json nowhere = relay(QStringLiteral("commitInput"), Json{{"text", "echo lost"}});
  EXPECT_EQ(json::readQString(nowhere, "error"), QStringLiteral("no_terminal"));
  EXPECT_FALSE(container->state(lastTessarchRelayProvider).has_value());

  Json opened = openDemoPane();
  ASSERT_EQ(json::readBool(opened, "ok"), true) << opened.dump();
  EXPECT_EQ(json::readQString(opened, "paneId"), daemon->demoPaneId());
  EXPECT_EQ(json::readQString(opened, "connectionId"), fleet->connectionId());
  EXPECT_NE(dynamic_cast<TerminalScreen*>(navigator->currentPage()), nullptr) << "the pane is on screen";

  Json panes = relay(QStringLiteral("panes"));
  ASSERT_EQ(json::readBool(panes, "ok"), true) << panes.dump();
  int active = 0;
  bool demoListed = false;
  for (const Json& p : panes["panes"]) {
    if (p["active"] == true) ++active;
    if (json::readQString(p, "paneId") == daemon->demoPaneId()) demoListed = true;
  }
  EXPECT_EQ(active, 1) << panes.dump();
  EXPECT_TRUE(demoListed);

  // Wait for the shell's prompt before typing into it.
  ASSERT_TRUE(advanceUntil([&] { return tmuxScreen(daemon->demoPaneId()).contains(QLatin1Char('$')); }));
  const QString word = QStringLiteral("relay-%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
  Json committed = relay(QStringLiteral("commitInput"), Json{{"text", ("echo " + word).toStdString()}});
  ASSERT_EQ(json::readBool(committed, "ok"), true) << committed.dump();
  ASSERT_TRUE(advanceUntil([&] { return tmuxScreen(daemon->demoPaneId()).count(QStringLiteral("\n") + word) == 1; }))
      << tmuxScreen(daemon->demoPaneId()).toStdString();
  advance(Millis(1000));
  EXPECT_EQ(tmuxScreen(daemon->demoPaneId()).count(QStringLiteral("\n") + word), 1) << "its output once";
  ASSERT_TRUE(container->state(lastTessarchRelayProvider).has_value());
  EXPECT_EQ(container->state(lastTessarchRelayProvider)->text, QStringLiteral("echo ") + word);

  // A second pane, then a sequence whose second target does not exist.
  const peers::TmuxCall split = daemon->tmux().run({QStringLiteral("split-window"), QStringLiteral("-d"),
                                                    QStringLiteral("-P"), QStringLiteral("-F"),
                                                    QStringLiteral("#{pane_id}"), QStringLiteral("-t"),
                                                    daemon->demoPaneId()});
  ASSERT_TRUE(split.ok) << split.err.toStdString();
  const QString other = split.out.trimmed();
  ASSERT_TRUE(advanceUntil([&] { return relay(QStringLiteral("panes"))["panes"].size() == 2; }, 40));
  Json selected = relay(QStringLiteral("selectPane"), Json{{"paneId", other.toStdString()}});
  ASSERT_EQ(json::readBool(selected, "ok"), true) << selected.dump();
  EXPECT_EQ(json::readQString(selected, "paneId"), other);

  Json sequence = relay(
      QStringLiteral("switchPaneSequence"),
      Json{{"targets", Json::array({Json{{"paneId", daemon->demoPaneId().toStdString()}}, Json{{"paneId", "%999"}}})},
           {"timeoutMs", 3000}});
  EXPECT_EQ(json::readQString(sequence, "error"), QStringLiteral("sequence_failed")) << sequence.dump();
  ASSERT_EQ(sequence["results"].size(), 2u);
  EXPECT_EQ(sequence["results"][0]["ok"], true);
  EXPECT_EQ(sequence["results"][1]["ok"], false);

  Json released = relay(QStringLiteral("releaseViewport"));
  ASSERT_EQ(json::readBool(released, "ok"), true) << released.dump();
  EXPECT_EQ(released["released"], true) << released.dump();
  EXPECT_FALSE(released.contains("leaseStatus"));
}

TEST_F(DeviceCommandRoad, APaneTheMachineDoesNotListIsRefusedAtOnceAndTheScreenStays) {
  Json opened = openDemoPane();
  ASSERT_EQ(json::readBool(opened, "ok"), true) << opened.dump();
  QWidget* shown = navigator->currentPage();
  // A second of the fake clock at most, where waiting for an attach would take 15.
  Json missing = relay(QStringLiteral("openPane"),
                       Json{{"connectionId", fleet->connectionId().toStdString()}, {"paneId", "%999"}}, 20);
  ASSERT_FALSE(missing.is_null()) << "no answer within a second";
  EXPECT_EQ(json::readBool(missing, "ok"), false) << missing.dump();
  EXPECT_EQ(json::readQString(missing, "error"), QStringLiteral("no_such_pane")) << missing.dump();
  EXPECT_TRUE(json::readQString(missing, "message").value_or(QString()).startsWith(QStringLiteral("no such pane: %999")))
      << missing.dump();
  EXPECT_EQ(navigator->currentPage(), shown) << "the open pane is left where it was";
}

TEST_F(DeviceCommandRoad, AnUnacknowledgedReleaseSaysSo) {
  Json opened = openDemoPane();
  ASSERT_EQ(json::readBool(opened, "ok"), true) << opened.dump();
  daemon->onMessage(QStringLiteral("ViewportRelease"), [](const Json&) -> std::optional<Json> { return std::nullopt; });
  Json released = relay(QStringLiteral("releaseViewport"), Json::object(), 800);
  ASSERT_EQ(json::readBool(released, "ok"), true) << released.dump();
  EXPECT_EQ(released["released"], false);
  EXPECT_TRUE(released.contains("leaseStatus")) << released.dump();
}

}  // namespace
}  // namespace wendrake
