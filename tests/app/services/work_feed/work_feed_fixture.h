#pragma once
// A signed-in client against the test hub whose strands, pane states and attention
// come from the panes of a real tmux server, with the stand-in agent of the peers
// and, when asked, the shared daemon client authenticated to the tmux daemon.

#include <QDir>

#include "app/models/connection.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/work_resume/work_test_support.h"
#include "tests/peers/tmux_pane_states.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_work_index.h"
#include "tests/support/tmux_fleet_fixture.h"

namespace wendrake::testing {

inline QStringList standInAgentProgram() {
  return {QStringLiteral(WENDRAKE_TESTPEERS_BIN), QStringLiteral("--demo-agent")};
}

class WorkFeedTmuxTest : public TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    work = peers::installTmuxWorkService(hub, *daemon, *fleet, {}, {},
                                         {.agentProgram = standInAgentProgram(), .paneStates = true});
    // Any token: the shared client below connects with a made-up one.
    daemon->setTokenCheck([](const QString&) { return true; });
    client = std::make_shared<DaemonClient>();
    DaemonClientSinks& sinks = DaemonClientImpl::of(*client).sinks;
    sinks.recordUsage = [](UsageCategory, qint64, qint64) {};
    sinks.connectionEvent = [](const QString&, const std::optional<QString>&, const QString&,
                               const ConnectionEventOptions&) {};
    sinks.phoneLog = [](const QString&, const QString&, const Json&) {};
    sinks.diagnosticsEnabled = [] { return false; };
    sinks.lifecycleDetached = [] { return false; };
    connectSignedInAs(QStringLiteral("ada"), {overrideWithValue(daemonClientProvider, client)});
  }

  void TearDown() override {
    accountRecord_ = {};
    container.reset();
    client.reset();
    work.reset();
    TmuxFleetTest::TearDown();
  }

  // The shared daemon client, authenticated to the tmux daemon.
  bool connectDaemonClient() {
    client->setConnectionId(fleet->connectionId());
    auto out = start(client->connectViaDirectWebSocket(QStringLiteral("cap"), daemon->url() + "/ws", Millis(5000), {},
                                                       DaemonIdentity::verified));
    return settle([&] { return out->has_value(); }) && **out;
  }

  // Waits until the hub has given the client its machine as a connection.
  std::optional<Connection> fleetConnection() {
    accountRecord_ = container->listen(accountInfoProvider, [](const auto&) {});
    if (!fleetMachineListed(20000)) {
      return std::nullopt;
    }
    // A snapshot held before the connection existed is not applied to it; the hub's
    // next one is.
    fleet->pushSnapshot();
    settle([&] { return container->state(meshStateProvider).machine(fleet->connectionId()) != nullptr; }, 20000);
    return container->read(connectionsProvider).getById(fleet->connectionId());
  }

  peers::TmuxCall tmux(const QStringList& args) const { return daemon->tmux().run(args); }

  // A new window of the demo session in `folder` running `argv` (a shell without one).
  QString newWindow(const QString& folder, const QStringList& argv = {}, const QString& session = {}) {
    QStringList args{QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-P"), QStringLiteral("-F"),
                     QStringLiteral("#{pane_id}"), QStringLiteral("-t"),
                     (session.isEmpty() ? daemon->sessionName() : session) + u':', QStringLiteral("-c"), folder};
    if (!argv.isEmpty()) args << QStringLiteral("--") << argv;
    const peers::TmuxCall call = tmux(args);
    EXPECT_TRUE(call.ok) << call.err.toStdString();
    return call.out.trimmed();
  }

  QString conversationOf(const QString& paneId, const QString& session = {}) const {
    return QStringLiteral("conv-") + (session.isEmpty() ? daemon->sessionName() : session) + u'-' + paneId.mid(1);
  }

  std::unique_ptr<peers::HubWorkRoutes> work;
  std::shared_ptr<DaemonClient> client;
  ProviderSubscription accountRecord_;
};

}  // namespace wendrake::testing
