/*
 * Connects the terminal session service to the container's other holders through a struct of
 * functions. Each function looks its holder up when it is called, so building the struct reads
 * none of them. Changes flow back to the service through the listen functions, which turn a
 * container listen into a plain subscription. The purge part at the end works on the same queue
 * from two sides: the items a live service holds in memory, and the files in the queue folder.
 */
#include "app/providers/session_service_provider.h"

#include "app/providers/connection_preloader_provider.h"
#include "app/services/ssh/connection_preloader.h"

#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_confirmation_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// A container listen as a plain subscription: ending it ends the listen.
template <class N>
Subscription sessionDepsListen(ProviderContainer& c, const NotifierProvider<N>& provider,
                                  std::function<void(const typename N::State&)> onChange) {
  // The shared pointer lets the closing function be copied while all copies still refer to the one
  // listen.
  auto listening = std::make_shared<ProviderSubscription>(c.listen(provider, std::move(onChange)));
  return Subscription([listening] { listening->close(); });
}

}  // namespace

SessionServiceDeps sessionServiceDeps(ProviderContainer& container) {
  // The functions below capture this pointer by value, so the container must outlive the returned
  // struct and its copies.
  ProviderContainer* c = &container;
  SessionServiceDeps d;
  // The state getters spell out their return type to hand back a reference to the holder's state;
  // a deduced type would drop the reference and copy the whole record on each call.
  d.fleet = {
      .state = [c]() -> const MeshState& { return c->state(meshStateProvider); },
      .listen = [c](std::function<void(const MeshState&)> onChange) {
        return sessionDepsListen(*c, meshStateProvider, std::move(onChange));
      },
      .initMachine = [c](const QString& conn) { c->read(meshStateProvider).initMachine(conn); },
      .updateTree = [c](const QString& conn, const QList<TmuxSession>& sessions,
                        bool daemonUp) { c->read(meshStateProvider).updateTree(conn, sessions, daemonUp); },
      .setCursor = [c](const QString& conn, const TmuxCursor& cursor) { c->read(meshStateProvider).setCursor(conn, cursor); },
      .setActive = [c](const QString& conn, const QString& paneId, const QString& sessionName, int windowIndex,
                       int paneIndex) {
        c->read(meshStateProvider).setActive(conn, paneId, sessionName, windowIndex, paneIndex);
      },
      .clearCursor = [c](const QString& conn) { c->read(meshStateProvider).clearCursor(conn); },
      .setDaemonAnswering = [c](const QString& conn,
                                bool answering) { c->read(meshStateProvider).setDaemonAnswering(conn, answering); },
      .setActivePane = [c](const QString& conn, const QString& paneId) { c->read(meshStateProvider).setActivePane(conn, paneId); },
      .setActiveWindow = [c](const QString& conn, int windowIndex) {
        c->read(meshStateProvider).setActiveWindow(conn, windowIndex);
      },
      .setActiveSession = [c](const QString& conn, const QString& sessionName) {
        c->read(meshStateProvider).setActiveSession(conn, sessionName);
      },
      .updateLastPane = [c](const QString& conn, const QString& paneId, const QString& sessionName, int windowIndex) {
        c->read(meshStateProvider).updateLastPane(conn, paneId, sessionName, windowIndex);
      },
  };
  // The workspace id, address and network monitor are looked up per call, so the service gets the
  // values of that moment and not those from when it was built.
  d.hub = {
      .state = [c]() -> const HubState& { return c->state(hubProvider); },
      .listen = [c](std::function<void(const HubState&)> onChange) {
        return sessionDepsListen(*c, hubProvider, std::move(onChange));
      },
      .workspaceId = [c] { return c->read(hubProvider).seams().workspaceId(); },
      .url = [c] { return c->read(hubUrlProvider); },
      .subscribeTerminal = [c](const QString& nodeKey, const QString& paneId,
                               const QString& conn) { c->read(hubProvider).subscribeTerminal(nodeKey, paneId, conn); },
      .sendTerminalInput = [c](QString nodeKey, QString paneId, QString data, HubInputKind kind) {
        return c->read(hubProvider).sendTerminalInput(std::move(nodeKey), std::move(paneId), std::move(data), kind);
      },
      .publishViewportFocus = [c](const ViewportFocusFields& fields) { c->read(hubProvider).publishViewportFocus(fields); },
      .networkMonitor = [c] { return c->read(networkMonitorProvider); },
  };
  // Focus hands out the holder itself rather than its state, so the service can both read and
  // change the focus through it.
  d.focus = {
      .notifier = [c]() -> PaneFocusNotifier& { return c->read(paneFocusProvider); },
      .listen = [c](std::function<void(const PaneFocusMap&)> onChange) {
        return sessionDepsListen(*c, paneFocusProvider, std::move(onChange));
      },
  };
  // This reference is meant for use at once. After an invalidation the next call reaches the
  // current holder, while a kept reference would still point at the old one.
  d.auth = [c]() -> AuthNotifier& { return c->read(authProvider); };
  d.connectionById = [c](const QString& conn) { return c->read(connectionsProvider).getById(conn); };
  d.daemonClient = [c] { return c->read(daemonClientProvider); };
  d.routePlanner = [c] { return c->read(daemonRoutePlannerProvider); };
  d.directProbe = [c] { return c->read(daemonDirectReachabilityProbeProvider); };
  d.routeHistory = [c]() -> const DaemonRouteHistoryState& { return c->state(daemonRouteHistoryProvider); };
  // The callback does nothing: the subscription is taken for its own sake, and the values are read
  // through routeHistory above.
  d.keepRouteHistory = [c] {
    return sessionDepsListen(*c, daemonRouteHistoryProvider, [](const DaemonRouteHistoryState&) {});
  };
  d.scrollbackMode = [c] { return c->state(settingsProvider).scrollbackMode; };
  d.polling = [c]() -> TerminalPollingNotifier& { return c->read(terminalPollingProvider); };
  d.showPane = [c](const TmuxPane& pane) { c->read(terminalDisplayProvider).updatePane(pane); };
  d.journal = [c]() -> OperationJournalNotifier& { return c->read(operationJournalProvider); };
  d.confirmations = [c]() -> OperationConfirmationNotifier& { return c->read(operationConfirmationProvider); };
  d.preferences = [c] { return c->read(preferenceStoreProvider); };
  d.preloadContent = [c](const QString& conn, const QString& pane, const TerminalContent& content, int cols, int rows) {
    // The preloader may be null; the content is then dropped, and the service does not need to
    // know.
    if (std::shared_ptr<ConnectionPreloader> preloader = c->read(connectionPreloaderProvider))
      preloader->putContent(conn, pane, content, cols, rows);
  };
  // The service pushes its state into a separate source, so code that needs only the state can
  // read it there without reading the service.
  d.publishSessionState = [c](const SessionState& state) { c->read(sessionStateSourceProvider).publish(state); };
  return d;
}

// The dependencies come from the container, not from watches on the Ref, so a change in another
// holder reaches the service through its listens and does not rebuild it.
NotifierProvider<SessionServiceNotifier> sessionServiceProvider(
    "sessionServiceProvider",
    [](Ref& ref) { return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container())); },
    Lifetime::keepAlive);

// The two steps cover different places: quiesce empties the queue of a live service, and reset
// purges the folder through a store of its own.
PurgeParticipant inputQueuePurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("inputQueue"),
      .prefixes = {QString::fromLatin1(kLegacyInputQueueKeyPrefix)},
      .folders = {InputQueueStore::defaultFolder()},
      .quiesce =
          [](ProviderContainer& container) {
            // Only a service that exists holds items; what it holds must not be
            // written back after the files are gone.
            if (!container.exists(sessionServiceProvider)) return;
            // The delivery may be null, and then there are no items in memory to forget.
            if (SessionInputDelivery* d = container.read(sessionServiceProvider).inputDelivery()) {
              d->forgetAllForPurge();
            }
          },
      .reset =
          [](ProviderContainer& container) {
            // A store made just for this step, over the same default folder, so the purge works
            // when no session service exists and does not create one.
            InputQueueStore store(InputQueueStore::defaultFolder(), container.read(preferenceStoreProvider));
            store.purge();
          },
  };
}

}  // namespace wendrake
