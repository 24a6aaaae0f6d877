/*
 * Builds a session service directly on the client of DaemonLinkFixture, so that tests can drive it
 * and its members without signing in. startSessionService makes the preferences, the container
 * with its overrides and then the service, and last fills the mesh state for c1. The service's
 * callbacks append to vectors of this fixture, and advance moves the clock so that its timers run.
 * Teardown takes the reverse order, since the service is built on the container and the container
 * refers to the link's client.
 */
#pragma once
// The session service over the test daemon with no hub: machine c1 known, its tree
// given by the test, the cursor on %1; telemetry and phone-log lines are kept.

#include <memory>
#include <vector>

#include <QCoreApplication>

#include "app/models/tmux_cursor.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake::testing {

struct SessionServiceLine {
  QString source;
  QString event;
  Json ctx;
};

class SessionServiceFixture : public DaemonLinkFixture {
 protected:
  // Call from SetUp, after DaemonLinkFixture::SetUp.
  void startSessionService(const QList<TmuxSession>& tree) {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // The empty deleter leaves the client with the base fixture: the container shares the pointer
    // but must not free it, and has to be gone before the client is.
    std::shared_ptr<DaemonClient> shared(client.get(), [](DaemonClient*) {});
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(daemonClientProvider, shared),
        overrideWithValue(terminalPollingSessionPortProvider, static_cast<TerminalPollingSessionPort*>(&port)),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        // No hub in these cases: a loopback port nothing listens on.
        overrideWithValue(hubUrlProvider, QStringLiteral("ws://127.0.0.1:9/ws")),
    });
    SessionServiceSeams seams;
    seams.telemetry = [this](SessionServiceSeams::Level, const QString& source, const QString& event, const Json& ctx,
                             const std::optional<QString>&) { events.push_back({source, event, ctx}); };
    seams.phoneLog = [this](const QString& source, const QString& message, const Json& ctx) {
      phoneLines.push_back({source, message, ctx});
    };
    seams.recorderRecording = [] { return true; };
    // Held by the fixture and not by a provider, so a test can destroy the service while the
    // container lives on.
    service = std::make_unique<SessionServiceNotifier>(sessionServiceDeps(*container), std::move(seams));
    MeshStateNotifier& mesh = container->read(meshStateProvider);
    mesh.initMachine(QStringLiteral("c1"));
    // The machine is made known first; its tree and cursor are then set under the same id.
    mesh.updateTree(QStringLiteral("c1"), tree, true);
    mesh.setCursor(QStringLiteral("c1"), TmuxCursor{.session = "main", .windowIndex = 0, .paneId = QStringLiteral("%1")});
  }

  void TearDown() override {
    // The service goes first because it was built from the container. After a test that has
    // already reset it, this does nothing.
    service.reset();
    container.reset();
    DaemonLinkFixture::TearDown();
  }

  SessionServiceMembers& m() { return service->members(); }
  void advance(Millis by) {
    // Moves in steps of 100 ms and handles events after each, so a timer set by an earlier one can
    // still fire in the same call. A span between steps is rounded up: 250 ms runs three steps and
    // moves the clock by 300.
    for (Millis done{0}; done < by; done += Millis(100)) {
      clock.advance(Millis(100));
      QCoreApplication::processEvents();
    }
    settle();
  }

  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  RecordingPollingPort port;
  peers::TestDaemonPane pane{daemon};
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<SessionServiceNotifier> service;
  std::vector<SessionServiceLine> events;
  std::vector<SessionServiceLine> phoneLines;
};

}  // namespace wendrake::testing
