/*
 * Runs a whole client in a provider container, with preferences and secrets held in memory and the
 * hub and daemon played by test peers. SetUp opens the peers, signIn builds the container and
 * waits until the hub's tree and the saved connection are in, and setUpSession then drives the
 * session to an attached pane. The helpers below signIn read through the container, so signIn has
 * to come first. Waiting is done by polling conditions with waitFor, since no fake clock can be
 * advanced here.
 */
#pragma once
// A signed-in client on the system clock and the real event loop, against the test
// hub and the test daemon on loopback: the machine in the hub's tree with its direct
// address and key, one saved connection "c1". For the few paths whose faults only
// show with real time between the sockets (resets in a row, a route cut-over).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/models/connection.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

class SessionRealLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zero from listen means no port was opened. A fatal failure in SetUp makes GoogleTest skip
    // the test body, so no test runs against a missing peer.
    ASSERT_NE(hub.listen(), 0);
    ASSERT_NE(daemon.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  // The container goes first, while everything it points into still exists. Left to member
  // destruction it would outlive `logged`, which is declared after it and which the phoneLog
  // callback appends to.
  void TearDown() override { container.reset(); }

  // Signs in as "ada" with the machine listed at `directUrl` (none: no direct address).
  void signIn(const std::optional<QString>& directUrl, std::vector<Override> extra = {}) {
    FixtureMachine machine{.node = daemon.daemonId(), .hostId = QStringLiteral("h1")};
    if (directUrl) machine.directWebSocketUrls = {*directUrl};
    machine.daemonPublicKey = daemon.publicKeyBase64();
    const Json frame = hubTreeSnapshotFrame(1, {machine});
    // Registered before the container exists, so the first connection already gets the tree. Each
    // later connection is sent the same frame, which is captured by value because the handler
    // outlives this call.
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    // The stored refresh token is what signs the client in; it must be in place before
    // authProvider is first read below.
    secure.entries()[QStringLiteral("account_refresh_token")] =
        SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("ada")));
    const QString hubUrl = hub.wsUrl();
    // The preference store and the secure store are passed as raw pointers: the fixture keeps
    // ownership of both.
    std::vector<Override> overrides = {
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hubUrl),
        overrideWithValue(directRouteAllowsLoopbackProvider, true),
        overrideWith(sessionServiceProvider, [this](Ref& ref) {
          SessionServiceSeams seams;
          seams.phoneLog = [this](const QString&, const QString& message, const Json& ctx) {
            logged.push_back({message, ctx});
          };
          return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container()), std::move(seams));
        }),
    };
    for (auto& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    ASSERT_TRUE(waitFor([&] { return container->state(authProvider).status == AuthStatus::authenticated; }));
    (void)container->read(hubProvider);
    ASSERT_TRUE(waitFor([&] { return container->state(hubProvider).treeSnapshot.has_value(); }, 10000));
    Connection connection;
    connection.id = QStringLiteral("c1");
    connection.name = QStringLiteral("studio");
    // The same id as the machine's node in the tree frame, which ties c1 to that machine.
    connection.daemonId = daemon.daemonId();
    saved = connection;
    auto added = start(container->read(connectionsProvider).add(connection));
    ASSERT_TRUE(waitFor([&] { return added->has_value(); }));
  }

  SessionServiceNotifier& service() { return container->read(sessionServiceProvider); }
  SessionServiceMembers& m() { return service().members(); }
  std::shared_ptr<DaemonClient> client() { return container->read(daemonClientProvider); }

  // Claims c1 and runs its setup to the attached pane.
  void setUpSession() {
    service().clearForTransition(QStringLiteral("c1"));
    auto done = start(service().connectAndSetup(QStringLiteral("c1")));
    ASSERT_TRUE(waitFor([&] { return *done; }, 30000));
    // The setup task finishing is not taken as proof of an attach, so the pane is awaited
    // separately.
    ASSERT_TRUE(waitFor([&] { return attachedPane().has_value(); }, 10000));
  }

  std::optional<QString> attachedPane() {
    const auto* attached = std::get_if<AttachAttached>(&service().state().attach);
    // An attached state alone is not enough: while pendingDaemonAttach is set the result is still
    // nullopt.
    if (!attached || !service().attachDebugSnapshot()["pendingDaemonAttach"].is_null()) return std::nullopt;
    return attached->paneId;
  }

  int loggedCount(const QString& message) const {
    return static_cast<int>(std::count_if(logged.begin(), logged.end(), [&](const auto& l) { return l.first == message; }));
  }

  // The daemon connections that authenticated with AuthOk, in order.
  std::vector<int> authenticatedLinks() const {
    std::vector<int> out;
    for (const peers::DaemonMessage& a : daemon.messagesOfType(QStringLiteral("Auth"))) {
      // Auths on connections 1, 2 and 3, with client_build only on 2, give {1, 3}. A connection
      // that sent two such messages is listed twice.
      if (!json::readQString(a.map, "client_build")) out.push_back(a.connection);
    }
    return out;
  }

  // Declaration order matters: accounts and pane are built on hub and daemon, so they must follow
  // them and are destroyed before them.
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  Connection saved;
  std::vector<std::pair<QString, Json>> logged;
};

}  // namespace wendrake::testing
