#include "app/screens/terminal/terminal_screen_hooks.h"

#include <algorithm>

#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace terminal_screen_hooks_detail {

QCoro::Task<ViewportResizeOutcome> resizeOnSharedClient(std::shared_ptr<DaemonClient> client, QString paneId, int cols,
                                                        int rows, bool forceLease, std::optional<int> anchor) {
  ViewportResizeOutcome out;
  if (!client) {
    out.reason = QStringLiteral("daemon-unavailable");
    co_return out;
  }
  DaemonClient::ResizeOptions options;
  options.anchorRowsFromBottom = anchor;
  options.mode = QStringLiteral("projection-lease");
  options.timeout = Millis(6500);
  std::optional<QString> pane = paneId;
  auto task = client->resizeViewport(cols, rows, forceLease, pane, options);
  const DaemonViewportResizeResult r = co_await std::move(task);
  out.applied = r.applied;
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

}  // namespace terminal_screen_hooks_detail

Provider<TerminalScreenHooks> terminalScreenHooksProvider(
    "terminalScreenHooks",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      TerminalScreenHooks h;
      h.listenSession = [](ProviderContainer& container, std::function<void(const SessionState&)> fn) {
        return container.listen(sessionServiceProvider, std::move(fn));
      };
      h.clearForTransition = [c](const QString& id) { c->read(sessionServiceProvider).clearForTransition(id); };
      h.connectAndSetup = [c](QString id, TerminalSetupRequest r) -> QCoro::Task<void> {
        SessionServiceNotifier::SetupRequest req{r.sessionName, r.lastWindowIndex, r.lastPaneId, r.deepLinkWindowName,
                                                 r.deepLinkPaneIndex};
        auto task = c->read(sessionServiceProvider).connectAndSetup(id, req);
        co_await std::move(task);
      };
      h.recoverDaemonTransport = [c](QString reason) -> QCoro::Task<bool> {
        auto task = c->read(sessionServiceProvider).recoverDaemonTransportWithResult(reason);
        co_return co_await std::move(task);
      };
      h.markPlaceholderPaneLeak = [](const QString&) {};
      h.resizePane = [c](QString paneId, int cols, int rows, bool force, std::optional<int> anchor) {
        return terminal_screen_hooks_detail::resizeOnSharedClient(c->read(daemonClientProvider), paneId, cols, rows,
                                                                  force, anchor);
      };
      h.registerActiveTerminal = [](TerminalScreenState&) {};
      h.clearActiveTerminalIfOwner = [](TerminalScreenState&) {};
      h.updatePreloads = [] {};
      h.handleKeyInput = [](TerminalScreenState&, const KeyInputEvent&) {};
      h.zoomBy = [c](int steps) {
        SettingsNotifier& settings = c->read(settingsProvider);
        const double next = std::clamp(settings.state().fontSize + steps, 6.0, 40.0);
        spawn(settings.setFontSize(next), "terminal.zoom");
      };
      h.diagLine = [](const QString& line) { consoleLog(u"WD_DIAG", line); };
      h.debugResize = [](const QString&, const Json&) {};
      return h;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
