/*
 * Builds a provider container around the test's own preference store, daemon client and session
 * port, then fills the mesh state from the test pane's listing. SetUp leaves polling idle; a test
 * calls startPolling() to attach, listen and start, then reads what arrived in `published`.
 */
#pragma once
// The polling service over the test daemon: machine c1 attached to %1 at generation
// 7 through a recording session port, and the stream's frames kept.

#include <memory>
#include <vector>

#include "app/models/tmux_cursor.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake::testing {

class PollingDaemonFixture : public DaemonLinkFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    port.state.connectionId = QStringLiteral("c1");
    port.state.ioMode = TerminalIOMode::daemon;
    port.state.attach = AttachAttached{.connectionId = "c1", .session = "main", .paneId = "%1", .generation = 7};
    // The empty deleter leaves ownership with `client`. This pointer does not keep the client
    // alive, so the container must go first.
    std::shared_ptr<DaemonClient> shared(client.get(), [](DaemonClient*) {});
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(daemonClientProvider, shared),
        overrideWithValue(terminalPollingSessionPortProvider, static_cast<TerminalPollingSessionPort*>(&port)),
    });
    MeshStateNotifier& mesh = container->read(meshStateProvider);
    mesh.initMachine(QStringLiteral("c1"));
    mesh.updateTree(QStringLiteral("c1"), TmuxParser::parseFullTree(pane.treeListing()), true);
    // The cursor names the same session and pane as the port's attach state above.
    mesh.setCursor(QStringLiteral("c1"), TmuxCursor{.session = "main", .windowIndex = 0, .paneId = QStringLiteral("%1")});
  }

  void TearDown() override {
    published.clear();
    // The listener writes to this fixture, so it is cancelled before the container and the base
    // fixture are taken down.
    streamSub.cancel();
    container.reset();
    DaemonLinkFixture::TearDown();
  }

  TerminalPollingNotifier& polling() { return container->read(terminalPollingProvider); }

  // Attaches %1 at generation 7, keeps the stream's frames and starts polling;
  // `beforeStart` runs just before the start.
  void startPolling(const std::function<void()>& beforeStart = {}) {
    // A failed ASSERT returns from this function only; the calling test runs on without polling
    // unless it checks HasFatalFailure().
    ASSERT_TRUE(connected());
    // The same generation as in port.state.attach, set before the attach is sent.
    client->setAttachGeneration(7);
    client->attach(QStringLiteral("%1"), QStringLiteral("main"), 0);
    ASSERT_TRUE(received(QStringLiteral("Attach"), 1));
    // Listening starts before start(), so a frame published during the start is kept too.
    streamSub = polling().contentStream().listen([this](const TerminalContent& c) { published.push_back(c); });
    if (beforeStart) beforeStart();
    polling().start();
  }

  // The container is given raw pointers to the store and the port, so both are declared before it:
  // members are destroyed in reverse order.
  std::unique_ptr<PreferenceStore> prefs;
  RecordingPollingPort port;
  peers::TestDaemonPane pane{daemon};
  std::unique_ptr<ProviderContainer> container;
  std::vector<TerminalContent> published;
  Subscription streamSub;
};

}  // namespace wendrake::testing
