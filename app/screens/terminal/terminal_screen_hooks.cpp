/*
 * Builds the default hook set through which a terminal screen reaches the session service, the
 * active-terminal holder, the preloader, the settings and telemetry. Hooks that need a provider
 * look it up when they are called, not when the set is built. Registering and clearing the active
 * terminal share one map from screen to handle. A handle may outlive its screen, so its actions
 * test a liveness token before they touch the screen pointer.
 */
#include "app/screens/terminal/terminal_screen_hooks.h"

#include <algorithm>
#include <unordered_map>

#include "app/providers/active_terminal_provider.h"
#include "app/providers/connection_preloader_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/session/active_terminal.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/services/session/session_service.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace terminal_screen_hooks_detail {

// The session service checks the attach and the capabilities before it asks the
// daemon, and keeps the resize diagnostics; the screen only sees the outcome.
QCoro::Task<ViewportResizeOutcome> resizeThroughSession(ProviderContainer* c, QString paneId, int cols, int rows,
                                                        bool forceLease, std::optional<int> anchor) {
  // The service takes the anchor before the force flag, the reverse of this function's order. The
  // pane id is a by-value parameter, so it stays in the coroutine frame while the resize is
  // awaited.
  auto task = c->read(sessionServiceProvider).resizePane(paneId, cols, rows, anchor, forceLease);
  const ViewportResizeResult r = co_await std::move(task);
  ViewportResizeOutcome out;
  out.applied = r.applied;
  // A size the service did not report stays empty, so the viewport fit can tell it from a reported
  // 0.
  if (r.actualCols) out.actualCols = static_cast<int>(*r.actualCols);
  if (r.actualRows) out.actualRows = static_cast<int>(*r.actualRows);
  out.reason = r.reason;
  out.leaseId = r.leaseId;
  out.ownerAccountId = r.ownerAccountId;
  out.ownerDeviceId = r.ownerDeviceId;
  out.ownerUsername = r.ownerUsername;
  if (r.anchorRowsFromBottom) out.anchorRowsFromBottom = static_cast<int>(*r.anchorRowsFromBottom);
  co_return out;
}

// A handle's action runs only on a usable screen; otherwise it records an inert
// tap, also once the screen is gone (then without its pane).
void openFromHandle(TerminalScreenState* screen, const QString& connectionId, const QString& action,
                    const std::function<void()>& open) {
  // Null stands for a screen that is gone. A screen that is uninitialised, disposed or deactivated
  // still exists but fails the second test.
  if (screen && screen->_refUsable()) {
    open();
    return;
  }
  // The state's constructor creates the routing, so a screen that is merely deactivated records
  // the tap here, with its own state at hand.
  if (screen && screen->inputRouting_) {
    screen->inputRouting().recordInertHandleTap(action);
    return;
  }
  // With no screen left to ask, only the action and the connection id copied into the handle can
  // be reported.
  Telemetry::instance().warn(QStringLiteral("pane.switch"), QStringLiteral("inert_handle_tap"),
                             Json{{"action", json::toStd(action)},
                                  {"conn", json::toStd(connectionId)},
                                  {"pane", ""},
                                  {"ref_usable", false},
                                  {"disposed", true}});
}

}  // namespace terminal_screen_hooks_detail

Provider<TerminalScreenHooks> terminalScreenHooksProvider(
    "terminalScreenHooks",
    [](Ref& ref) {
      // The closures keep this raw pointer, so no hook may run once the container is gone.
      ProviderContainer* c = &ref.container();
      TerminalScreenHooks h;
      // Listens on the container the caller passes in, not on the captured one; the caller holds
      // the returned subscription.
      h.listenSession = [](ProviderContainer& container, std::function<void(const SessionState&)> fn) {
        return container.listen(sessionServiceProvider, std::move(fn));
      };
      h.clearForTransition = [c](const QString& id) { c->read(sessionServiceProvider).clearForTransition(id); };
      // A lambda coroutine's captures live in the closure, not in the coroutine frame. The
      // container pointer is therefore used before the first suspension; a use after the await
      // would need the hook itself to be still alive.
      h.connectAndSetup = [c](QString id, TerminalSetupRequest r) -> QCoro::Task<void> {
        // Filled by position: swapping the two window and pane indexes, or two of the strings,
        // would still compile.
        SessionServiceNotifier::SetupRequest req{r.sessionName, r.lastWindowIndex, r.lastPaneId, r.deepLinkWindowName,
                                                 r.deepLinkPaneIndex};
        auto task = c->read(sessionServiceProvider).connectAndSetup(id, req);
        co_await std::move(task);
      };
      h.recoverDaemonTransport = [c](QString reason) -> QCoro::Task<bool> {
        auto task = c->read(sessionServiceProvider).recoverDaemonTransportWithResult(reason);
        co_return co_await std::move(task);
      };
      h.markPlaceholderPaneLeak = [c](const QString& pane) { c->read(sessionServiceProvider).markPlaceholderPaneLeak(pane); };
      h.resizePane = [c](QString paneId, int cols, int rows, bool force, std::optional<int> anchor) {
        // Passes on the task of a named coroutine, which copies its arguments into its own frame,
        // so a suspended resize does not depend on this closure.
        return terminal_screen_hooks_detail::resizeThroughSession(c, paneId, cols, rows, force, anchor);
      };
      // Each screen's handle, so that only its own registration is cleared.
      auto handles = std::make_shared<
          std::unordered_map<const TerminalScreenState*, std::shared_ptr<const ActiveTerminalHandle>>>();
      // A screen stores its own copy of the hook set; the shared pointer makes all copies work on
      // the same map.
      h.registerActiveTerminal = [c, handles](TerminalScreenState& s) {
        auto handle = std::make_shared<ActiveTerminalHandle>();
        handle->connectionId = s.params_.connectionId;
        // Checks the token alone, unlike the two sheet actions, so a deactivated screen still
        // answers with its attached pane.
        handle->currentPaneId = [screen = &s, alive = s.alive_.token()]() -> std::optional<QString> {
          if (!alive) return std::nullopt;
          return screen->_attachedPaneId();
        };
        // The connection id is copied because an inert tap must still name it after the screen is
        // gone.
        handle->openControlSheet = [screen = &s, alive = s.alive_.token(), conn = s.params_.connectionId] {
          terminal_screen_hooks_detail::openFromHandle(alive ? screen : nullptr, conn, QStringLiteral("control_sheet"),
                                                       [screen] {
                                                         // Without chrome sheets the tap does nothing. The
                                                         // latency is read at the tap, not at registration.
                                                         if (screen->chromeSheets_)
                                                           screen->chromeSheets_->_showControlSheet(
                                                               screen->_pending.latency);
                                                       });
        };
        handle->openOperationQueue = [screen = &s, alive = s.alive_.token(), conn = s.params_.connectionId] {
          terminal_screen_hooks_detail::openFromHandle(alive ? screen : nullptr, conn,
                                                       QStringLiteral("operation_queue"), [screen] {
                                                         if (screen->chromeSheets_)
                                                           screen->chromeSheets_->_showOperationQueueSheet();
                                                       });
        };
        (*handles)[&s] = handle;
        // The map already holds a second reference, so moving this one away leaves the entry
        // intact for the later clear.
        c->read(activeTerminalProvider).set(std::move(handle));
      };
      // If screen A registers and then B, clearing A passes A's handle to the holder, not B's.
      h.clearActiveTerminalIfOwner = [c, handles](TerminalScreenState& s) {
        const auto it = handles->find(&s);
        // A screen that never registered, or was already cleared, ends here, so a repeated clear
        // does nothing.
        if (it == handles->end()) return;
        c->read(activeTerminalProvider).clearIfOwner(it->second);
        // Keys are addresses, and a later screen may be allocated at the same one; a leftover
        // entry would pair it with the old handle.
        handles->erase(it);
      };
      h.updatePreloads = [c] {
        // The provider may yield no preloader; then nothing is started.
        if (std::shared_ptr<ConnectionPreloader> preloader = c->read(connectionPreloaderProvider))
          spawn(preloader->updatePreloads(), "terminal.preloads");
      };
      h.handleKeyInput = [](TerminalScreenState& s, const KeyInputEvent& e) { s.inputRouting().handleKeyInput(e); };
      h.zoomBy = [c](int steps) {
        SettingsNotifier& settings = c->read(settingsProvider);
        // From 13.5, one step up gives 14.5; from 40 it gives 41, cut back to 40, and from 6 one
        // step down stays at 6.
        const double next = std::clamp(settings.state().fontSize + steps, 6.0, 40.0);
        spawn(settings.setFontSize(next), "terminal.zoom");
      };
      h.diagLine = [](const QString& line) { consoleLog(u"WD_DIAG", line); };
      h.debugResize = [](const QString& event, const Json& ctx) {
        Telemetry::instance().debug(QStringLiteral("terminal.resize"), event, ctx);
      };
      // The readiness overlay hook is left empty, and calling an empty std::function throws, so it
      // must be tested before use.
      return h;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
