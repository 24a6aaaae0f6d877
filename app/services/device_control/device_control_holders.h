#pragma once
// What the device commands read and drive of the application's state holders,
// handed to the runner by its creator. Getters are asked at every use, so a holder is
// created when a command first needs it and a holder that was reset is found anew;
// nothing here is read when the runner is built. Every member must be filled.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/models/workspace_pane_key.h"
#include "app/services/auth/account_records.h"
#include "app/services/device/device_class.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class AuthNotifier;
class CanvasStageNotifier;
class DaemonClient;
class DaemonFileService;
class PaneFocusNotifier;
class PaneInputCommitIntentNotifier;
class PaneUploadIntentNotifier;
class PreferenceStore;
class RokidCompanionService;
class SecureStoreBridge;
class SessionServiceNotifier;
struct AppSettings;
struct ConnectionsState;
struct GlobalTessarchState;
struct MeshState;
struct TerminalPollingState;
struct WallDebugSnapshot;
template <typename T>
class AsyncNotifier;

// The size in cells of the pane the terminal shows.
struct DeviceControlPaneCells {
  int cols = 0;
  int rows = 0;
};

struct DeviceControlHolders {
  // ---- the remote gates ----
  std::function<bool()> fullCaptureEnabled;
  std::function<bool()> tessarchRelayEnabled;
  // Keeps the receipt of text the relay committed.
  std::function<void(const QString& text)> recordTessarchRelay;

  // ---- account ----
  std::function<AuthNotifier&()> auth;
  // Forgets the account holder, so that the next read builds it for the new hub.
  std::function<void()> resetAuth;
  std::function<AsyncNotifier<std::optional<AccountInfo>>&()> accountInfo;
  // Keeps the account record from being released while the handle is held.
  std::function<std::shared_ptr<void>()> holdAccountInfo;
  std::function<PreferenceStore*()> preferences;
  std::function<SecureStoreBridge*()> secureStore;

  // ---- hub ----
  std::function<QString()> hubUrl;
  // Forgets the hub address, so that the next read takes the stored override.
  std::function<void()> resetHubUrl;
  std::function<const std::optional<HubTreeSnapshot>&()> hubTreeSnapshot;
  std::function<QCoro::Task<std::optional<HubTreeSnapshot>>(Millis timeout)> fetchHubTreeSnapshot;

  // ---- connections and settings ----
  std::function<const ConnectionsState&()> connections;
  std::function<std::optional<Connection>(const QString& id)> connectionById;
  std::function<std::optional<Connection>(const QString& text)> connectionByDeepLinkIdOrName;
  // Adds `connection`, or replaces the stored one of its id; the failure's text, or none.
  std::function<QCoro::Task<std::optional<QString>>(Connection connection, bool replace)> storeConnection;
  std::function<const AppSettings&()> settings;
  // Each answers the failure's text, or none once stored.
  std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> url)> setHubUrlOverride;
  std::function<QCoro::Task<std::optional<QString>>(int cols)> setTerminalCols;

  // ---- the session and its terminal ----
  std::function<SessionServiceNotifier&()> sessionService;
  std::function<PaneFocusNotifier&()> paneFocus;
  std::function<const MeshState&()> meshState;
  std::function<std::shared_ptr<DaemonClient>()> daemonClient;
  std::function<std::shared_ptr<DaemonFileService>()> daemonFileService;
  std::function<DeviceControlPaneCells()> paneDisplayCells;
  std::function<void(int cols, int rows)> updatePaneDisplayCells;
  std::function<const TerminalPollingState&()> terminalPolling;
  std::function<PaneInputCommitIntentNotifier&()> paneInputCommits;
  std::function<PaneUploadIntentNotifier&()> paneUploads;

  // ---- assistant, glasses, canvas ----
  std::function<const GlobalTessarchState&()> tessarchState;
  std::function<void()> openTessarchPanel;
  std::function<QCoro::Task<void>()> startTessarchOnboarding;
  std::function<void(const QString& text)> setTessarchComposerText;
  std::function<QCoro::Task<void>()> submitTessarchIntent;
  std::function<QCoro::Task<void>(QString text, std::optional<QString> choiceId)> answerTessarchQuestion;
  std::function<std::shared_ptr<RokidCompanionService>()> rokid;
  std::function<CanvasStageNotifier&()> canvasStage;

  // ---- wall and home ----
  std::function<const std::optional<WallDebugSnapshot>&()> wallSnapshot;
  std::function<void(int index)> setCurrentTab;
  std::function<int(DeviceClass deviceClass)> wallOpenCapacity;
  std::function<QCoro::Task<void>(DeviceClass deviceClass, WorkspacePaneKey pane, int capacity)> wallPushPane;
  std::function<QCoro::Task<void>(DeviceClass deviceClass, QString slotId)> wallFocusSlot;
  std::function<QCoro::Task<bool>(DeviceClass deviceClass)> wallUndo;
};

}  // namespace wendrake
