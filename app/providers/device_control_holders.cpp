#include "app/providers/device_control_holders.h"

#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/full_capture_provider.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/last_tessarch_relay_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/pane_input_commit_intent_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/rokid_companion_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/providers/upload_providers.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// The failure's text of a finished write, or none when it succeeded.
template <typename R>
QCoro::Task<std::optional<QString>> failureText(QCoro::Task<R> writing) {
  const R result = co_await std::move(writing);
  if (result) co_return std::nullopt;
  co_return result.error().message;
}

}  // namespace

DeviceControlHolders deviceControlHolders(ProviderContainer& c) {
  return DeviceControlHolders{
      .fullCaptureEnabled = [&c] { return c.read(fullCaptureEnabledProvider); },
      .tessarchRelayEnabled = [&c] { return c.read(tessarchRelayEnabledProvider); },
      .recordTessarchRelay = [&c](const QString& text) { c.read(lastTessarchRelayProvider).record(text); },

      .auth = [&c]() -> AuthNotifier& { return c.read(authProvider); },
      .resetAuth = [&c] { c.invalidate(authProvider); },
      .accountInfo = [&c]() -> AsyncNotifier<std::optional<AccountInfo>>& { return c.read(accountInfoProvider); },
      .holdAccountInfo =
          [&c]() -> std::shared_ptr<void> {
        return std::make_shared<ProviderSubscription>(c.listen(accountInfoProvider, [](const auto&) {}));
      },
      .preferences = [&c] { return c.read(preferenceStoreProvider); },
      .secureStore = [&c] { return c.read(secureStoreBridgeProvider); },

      .hubUrl = [&c] { return c.read(hubUrlProvider); },
      .resetHubUrl = [&c] { c.invalidate(hubUrlProvider); },
      .hubTreeSnapshot = [&c]() -> const std::optional<HubTreeSnapshot>& { return c.state(hubProvider).treeSnapshot; },
      .fetchHubTreeSnapshot = [&c](Millis timeout) { return c.read(hubProvider).fetchTreeSnapshot(timeout); },

      .connections = [&c]() -> const ConnectionsState& { return c.state(connectionsProvider); },
      .connectionById = [&c](const QString& id) { return c.read(connectionsProvider).getById(id); },
      .connectionByDeepLinkIdOrName =
          [&c](const QString& text) { return c.read(connectionsProvider).findByDeepLinkIdOrName(text); },
      .storeConnection =
          [&c](Connection connection, bool replace) {
            ConnectionsNotifier& connections = c.read(connectionsProvider);
            return failureText(replace ? connections.update(std::move(connection))
                                       : connections.add(std::move(connection)));
          },
      .settings = [&c]() -> const AppSettings& { return c.state(settingsProvider); },
      .setHubUrlOverride =
          [&c](std::optional<QString> url) { return failureText(c.read(settingsProvider).setHubUrlOverride(std::move(url))); },
      .setTerminalCols = [&c](int cols) { return failureText(c.read(settingsProvider).setTerminalCols(cols)); },

      .sessionService = [&c]() -> SessionServiceNotifier& { return c.read(sessionServiceProvider); },
      .paneFocus = [&c]() -> PaneFocusNotifier& { return c.read(paneFocusProvider); },
      .meshState = [&c]() -> const MeshState& { return c.state(meshStateProvider); },
      .daemonClient = [&c] { return c.read(daemonClientProvider); },
      .daemonFileService = [&c] { return c.read(daemonFileServiceProvider); },
      .paneDisplayCells =
          [&c] {
            const TerminalDisplayState& display = c.state(terminalDisplayProvider);
            return DeviceControlPaneCells{.cols = display.paneWidth, .rows = display.paneHeight};
          },
      .updatePaneDisplayCells = [&c](int cols, int rows) { c.read(terminalDisplayProvider).updatePaneDimensions(cols, rows); },
      .terminalPolling = [&c]() -> const TerminalPollingState& { return c.state(terminalPollingProvider); },
      .paneInputCommits = [&c]() -> PaneInputCommitIntentNotifier& { return c.read(paneInputCommitIntentProvider); },
      .paneUploads = [&c]() -> PaneUploadIntentNotifier& { return c.read(paneUploadIntentProvider); },

      .tessarchState = [&c]() -> const GlobalTessarchState& { return c.state(globalTessarchProvider); },
      .openTessarchPanel = [&c] { c.read(globalTessarchProvider).openPanel(); },
      .startTessarchOnboarding = [&c] { return c.read(globalTessarchProvider).startFirstMachineOnboarding(); },
      .setTessarchComposerText = [&c](const QString& text) { c.read(globalTessarchProvider).setComposerText(text); },
      .submitTessarchIntent = [&c] { return c.read(globalTessarchProvider).submitIntent(); },
      .answerTessarchQuestion =
          [&c](QString text, std::optional<QString> choiceId) {
            return c.read(globalTessarchProvider).answerPendingQuestion(std::move(text), std::move(choiceId));
          },
      .rokid = [&c] { return c.read(rokidCompanionProvider); },
      .canvasStage = [&c]() -> CanvasStageNotifier& { return c.read(canvasStageProvider); },

      .wallSnapshot = [&c]() -> const std::optional<WallDebugSnapshot>& { return c.state(wallDebugProvider); },
      .setCurrentTab = [&c](int index) { c.read(currentTabProvider).setTab(index); },
      .wallOpenCapacity = [&c](DeviceClass deviceClass) { return wallOpenCapacity(c, deviceClass); },
      .wallPushPane =
          [&c](DeviceClass deviceClass, WorkspacePaneKey pane, int capacity) {
            return c.read(workspaceProvider).pushPane(deviceClass, std::move(pane), capacity);
          },
      .wallFocusSlot =
          [&c](DeviceClass deviceClass, QString slotId) {
            return c.read(workspaceProvider).focusSlot(deviceClass, std::move(slotId));
          },
      .wallUndo = [&c](DeviceClass deviceClass) { return c.read(workspaceProvider).undo(deviceClass); },
  };
}

}  // namespace wendrake
