/*
 * Connects the polling service to the session, daemon, mesh, display and hub holders through a
 * record of callbacks. Each callback looks up its provider when it is called, so the service works
 * with the current holder and state. A second provider reduces the polling state to its active
 * flag.
 */
#include "app/providers/terminal_polling_provider.h"

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// The pointer is borrowed: the session service holder keeps ownership, and users of the port see
// only the interface.
Provider<TerminalPollingSessionPort*> terminalPollingSessionPortProvider(
    "terminalPollingSessionPort",
    // The session service is the port; it is read, not watched, as it lives as long.
    [](Ref& ref) -> TerminalPollingSessionPort* { return &ref.read(sessionServiceProvider); },
    Lifetime::keepAlive);

namespace {

// Every holder is read at the moment of use, never here: creating the polling service
// creates none of them.
TerminalPollingDeps pollingDeps(ProviderContainer& c) {
  // The callbacks keep a reference to the container and run long after this function returns, so
  // the container must outlive the polling notifier.
  return {
      .port = [&c]() -> TerminalPollingSessionPort& { return *c.read(terminalPollingSessionPortProvider); },
      .daemon = [&c]() -> DaemonClient* { return c.read(daemonClientProvider).get(); },
      .settings = [&c]() -> const AppSettings& { return c.state(settingsProvider); },
      .mesh = [&c]() -> const MeshState& { return c.state(meshStateProvider); },
      .updateCursorPosition =
          [&c](const QString& connectionId, const QString& paneId, int column, int row, bool visible) {
            c.read(meshStateProvider).updateCursorPosition(connectionId, paneId, column, row, visible);
          },
      .connectionById = [&c](const QString& id) { return c.read(connectionsProvider).getById(id); },
      .displayCells =
          [&c] {
            // Columns become the width and rows the height; the display state's defaults give 80
            // by 24 until a pane's size is published.
            const TerminalDisplayState& display = c.state(terminalDisplayProvider);
            return QSize(display.paneWidth, display.paneHeight);
          },
      .updatePaneDimensions = [&c](int columns,
                                   int rows) { c.read(terminalDisplayProvider).updatePaneDimensions(columns, rows); },
      .hubFrames = [&c]() -> Stream<TerminalContent>& { return c.read(hubProvider).terminalContentStream(); },
      .subscribeHubTerminal =
          [&c](const QString& nodeIp, const QString& paneId, const QString& connectionId) {
            c.read(hubProvider).subscribeTerminal(nodeIp, paneId, connectionId);
          },
      .unsubscribeHubTerminal =
          [&c] {
            // Reading the provider would create the hub holder just to unsubscribe from it. When
            // none exists there is no subscription to end.
            if (c.exists(hubProvider)) c.read(hubProvider).unsubscribeTerminal();
          },
      .requestHubPaneContent = [&c](QString nodeIp, QString paneId) {
        // Both strings are taken by value, so these copies can be moved into the request without
        // touching the caller's.
        return c.read(hubProvider).requestPaneContent(std::move(nodeIp), std::move(paneId));
      },
  };
}

}  // namespace

NotifierProvider<TerminalPollingNotifier> terminalPollingProvider(
    "terminalPolling", [](Ref& ref) { return std::make_unique<TerminalPollingNotifier>(pollingDeps(ref.container())); },
    Lifetime::keepAlive);

// This is recomputed when the polling state changes, but its result differs only when polling
// starts or stops.
Provider<bool> terminalPollingActiveProvider(
    "terminalPollingActive", [](Ref& ref) { return ref.watch(terminalPollingProvider).isActive; }, Lifetime::keepAlive);

}  // namespace wendrake
