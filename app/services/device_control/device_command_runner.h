#pragma once
// Runs the device commands that the hub relays to this client. A relayed command
// runs only when its name is on the fixed remote allow-list and its permission check
// passes (full capture for screenshots, the relay setting for committed input); it
// then reads and drives the live state holders and answers with one JSON map:
// {"ok": true, ...fields} or {"ok": false, "error", "message", ...extra}.
//
// One runner per process: the root component creates it, which puts it into the
// process-wide dispatcher slot; destroying it empties the slot again, so a late
// command is answered "dispatcher_unavailable" instead of reaching a dead object.
// Commands run as independent tasks and interleave at their waits; nothing
// serialises them. Every relayed command is written to the activity log with its
// name, request id and result code, never an argument value.
//
// The member functions are spread by command group over the files of this folder.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/device/device_class.h"
#include "app/services/device/device_command_dispatcher.h"
#include "app/services/device_control/device_control_holders.h"
#include "app/services/device_control/device_control_ui_port.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class ByteSource;
struct Connection;
struct DaemonLeaseState;
struct DeviceCommandRunnerAccess;
struct WallDebugSnapshot;

class DeviceCommandRunner final : public DeviceCommandDispatcher {
 public:
  static constexpr Millis kConnectionsPoll{100};
  static constexpr int kConnectionsChecks = 50;
  static constexpr Millis kCommitTakerWait{2000};
  static constexpr Millis kCommitOutcomeWait{20000};
  static constexpr Millis kOpenPanePoll{150};
  static constexpr Millis kSelectPanePoll{100};
  static constexpr Millis kAssertPoll{150};
  static constexpr Millis kReleaseSettle{300};
  static constexpr Millis kDisconnectWait{3000};
  static constexpr Millis kTreeSnapshotWait{3000};
  static constexpr qint64 kDefaultPaneTimeoutMs = 15000;
  static constexpr qint64 kDefaultAssertTimeoutMs = 10000;
  static constexpr Millis kWallSnapshotPoll{80};
  static constexpr Millis kWallPoll{100};
  static constexpr int kWallModeChecks = 50;
  static constexpr qint64 kWallUndoWaitMs = 3000;

  // What `holders` reach must outlive the runner. Registers the runner in the
  // process-wide slot.
  DeviceCommandRunner(DeviceControlHolders holders, DeviceControlUiPort ui, QString instance, int port);
  ~DeviceCommandRunner() override;
  DeviceCommandRunner(const DeviceCommandRunner&) = delete;
  DeviceCommandRunner& operator=(const DeviceCommandRunner&) = delete;

  QCoro::Task<Json> handleRemote(Json command, QString requestId) override;
  // The local debug-control listener is not part of this client: does nothing and
  // opens no port.
  void start() {}
  const QString& instance() const { return instance_; }
  int port() const { return port_; }

  // ---- results and argument readers (shared by every command) ----
  static Json _ok(Json fields = Json::object());
  // `extra` entries replace same-named keys in place; others are appended.
  static Json _err(const QString& code, const QString& message, Json extra = Json::object());
  using Keys = std::initializer_list<const char*>;
  static std::optional<QString> _stringArg(const Json& args, Keys keys);
  static std::optional<qint64> _intArg(const Json& args, Keys keys);
  static bool _boolArg(const Json& args, Keys keys, bool fallback);
  // Throws std::runtime_error for a text that is not JSON.
  static std::optional<Json> _listArg(const Json& args, Keys keys);
  // The command name: "cmd", else "command", as text; empty when neither is given.
  static QString _commandName(const Json& args);
  // Whether `name` is on the remote allow-list (exact, case-sensitive).
  static bool remotelyAllowed(const QString& name);

 private:
  friend struct DeviceCommandRunnerAccess;
  using Handler = QCoro::Task<Json> (DeviceCommandRunner::*)(Json args);
  struct TableRow {
    const char* spelling;
    Handler handler;
  };
  static std::span<const TableRow> _table();
  static const TableRow* _tableRow(const QString& name);
  // Every spelling of the table, in table order.
  static QStringList _tableSpellings();

  QCoro::Task<Json> _handleCommand(Json args);
  // Waits on the runtime clock; false once the runner is gone.
  QCoro::Task<bool> _pause(Millis wait);
  void _logRelayed(const QString& name, const QString& requestId, const Json& args, const Json& result);

  // ---- connections ----
  QCoro::Task<void> _waitForConnections();
  // Checks `busy` every kConnectionsPoll, at most kConnectionsChecks times; true once
  // it no longer holds, false when the checks ran out (or the runner went).
  QCoro::Task<bool> _waitWhile(std::function<bool()> busy);
  // Throws std::runtime_error ("connection not found: ...", "connection is required").
  QCoro::Task<Connection> _resolveConnection(Json args);
  static Json _connectionJson(const Connection& connection);
  QCoro::Task<Json> _connections(Json args);
  QCoro::Task<Json> _upsertConnection(Json args);
  QCoro::Task<Json> _setHubUrlOverride(Json args);

  // ---- state maps ----
  Json _terminalStateJson(const std::optional<QString>& connectionId);
  static Json _leaseStateJson(const std::optional<DaemonLeaseState>& lease);
  Json _daemonJson();
  Json _authJson();
  Json _tessarchJson();

  // ---- inspection ----
  QCoro::Task<Json> _status(Json args);
  QCoro::Task<Json> _frameStats(Json args);
  QCoro::Task<Json> _canvasStage(Json args);
  QCoro::Task<Json> _canvasFocus(Json args);
  QCoro::Task<Json> _panes(Json args);
  QCoro::Task<Json> _screenshot(Json args);
  // The screenshot answer for a grabbed image: PNG, Base64, size.
  static Json _screenshotJson(QImage image);

  // ---- panes ----
  QCoro::Task<Json> _openPane(Json args);
  QCoro::Task<Json> _selectPaneInCurrentScreen(Json args);
  QCoro::Task<Json> _switchPaneSequence(Json args);
  QCoro::Task<Json> _releaseViewport(Json args);
  QCoro::Task<Json> _resizePane(Json args);
  QCoro::Task<Json> _assertTerminal(Json args);
  QCoro::Task<Json> _disconnectSession(Json args);

  // ---- account, assistant and the rest ----
  QCoro::Task<Json> _signIn(Json args);
  QCoro::Task<Json> _signUp(Json args);
  QCoro::Task<Json> _createEnrollmentCode(Json args);
  QCoro::Task<Json> _accountInfo(Json args);
  QCoro::Task<Json> _openTessarch(Json args);
  QCoro::Task<Json> _startTessarchOnboarding(Json args);
  QCoro::Task<Json> _submitTessarch(Json args);
  QCoro::Task<Json> _answerTessarchQuestion(Json args);
  QCoro::Task<Json> _rokidStatus(Json args);
  QCoro::Task<Json> _openAddMachine(Json args);
  QCoro::Task<Json> _openUploadSheet(Json args);
  QCoro::Task<Json> _sendText(Json args);
  QCoro::Task<Json> _setChaos(Json args);
  QCoro::Task<Json> _commitInput(Json args);

  // ---- file checks ----
  // The per-step time-out, attempts and overall budget of fileSmoke, clamped.
  struct FileSmokeLimits {
    qint64 stepTimeoutMs = 15000;
    int attempts = 8;
    qint64 maxDurationMs = 125000;
  };
  static FileSmokeLimits _fileSmokeLimits(const Json& args);
  QCoro::Task<Json> _fileSmoke(Json args);
  QCoro::Task<Json> _fileSmokeDirect(Json args);
  QCoro::Task<Json> _uploadStateScenarios(Json args);
  static bool _bytesEqual(const QByteArray& a, const QByteArray& b);
  // Where a streamed write of `path` lands before it is renamed: the hidden
  // ".<name>.debug-upload.part" beside it.
  static QString _debugTempPath(const QString& path);
  // Consecutive views of `bytes`, `chunkSize` each (the last may be shorter), made
  // as they are asked for; the payload is shared, never copied.
  static std::shared_ptr<ByteSource> _chunkedBytes(QByteArray bytes, qint64 chunkSize);
  // The "bad_filename" answer for a name that is not one plain file name (it is
  // joined to a remote folder), or none.
  static std::optional<Json> _badFileName(const QString& name);

  // ---- wall ----
  // Polls the published snapshot every kWallSnapshotPoll until `predicate` holds
  // for it while the wall is mounted; at the time-out, a last look that ignores the
  // mounted flag. None when nothing matched.
  QCoro::Task<std::optional<WallDebugSnapshot>> _awaitWallSnapshot(
      std::function<bool(const WallDebugSnapshot&)> predicate, qint64 timeoutMs);
  // The device class of the mounted wall's snapshot, or none.
  std::optional<DeviceClass> _liveWallCls() const;
  static std::optional<DeviceClass> _deviceClassFromKey(const QString& key);
  QCoro::Task<Json> _wallShow(Json args);
  QCoro::Task<Json> _wallState(Json args);
  QCoro::Task<Json> _wallPush(Json args);
  QCoro::Task<Json> _wallFocus(Json args);
  QCoro::Task<Json> _wallUndo(Json args);

  DeviceControlHolders holders_;
  DeviceControlUiPort ui_;
  QString instance_;
  int port_ = 0;
  AliveFlag alive_;  // last: tokens die first
};

}  // namespace wendrake
