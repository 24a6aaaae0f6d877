#pragma once
// The terminal session service: one session against one machine at a time. It claims
// a connection, connects the shared daemon client over a route plan, reads the tmux
// tree, attaches a pane and proves the attach by a frame of the right generation,
// and publishes everything screens need as one SessionState.
//
// Single-threaded, on the event loop. Asynchronous operations never raise to their
// caller: failures land in SessionState.setupError or in the returned value. After
// each await the service checks that it is still alive. It is also the polling
// service's session port.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/session/session_input_port.h"
#include "app/services/session/pane_select_result.h"
#include "app/services/session/session_service_deps.h"
#include "app/services/session/session_state.h"
#include "app/services/session/viewport_resize_result.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class SessionInputDelivery;
struct Connection;
struct PurgeParticipant;
struct SessionServiceMembers;
enum class SendResult;
template <class T>
class Stream;

// What the service tells the world outside its container. The defaults reach the
// process-wide telemetry, phone log and session recorder; tests record them.
struct SessionServiceSeams {
  enum class Level { debug, info, warn };
  std::function<void(Level, const QString& source, const QString& event, const Json& ctx,
                     const std::optional<QString>& traceId)>
      telemetry;
  std::function<void(const QString& source, const QString& message, const Json& ctx)> phoneLog;
  // The session recorder: whether it records, and starting and stopping it. The
  // service hands it identifiers only, never typed text.
  std::function<bool()> recorderRecording;
  std::function<QCoro::Task<void>(QString connectionId, QString paneId, QString session)> startRecording;
  std::function<QCoro::Task<void>()> stopRecording;
  // {"ms_since_pointer", "last_pointer_kind"} of the latest pointer event, each when known.
  std::function<Json()> pointerStamp;
  // Runs before every daemon connect of a setup or ensure; a text fails the connect
  // with it (fault injection for the connect step).
  std::function<std::optional<QString>(const QString& connectionId)> connectFault;

  static SessionServiceSeams process();
};

class SessionServiceNotifier final : public Notifier<SessionState>,
                                     public TerminalPollingSessionPort,
                                     public SessionServiceInputPort {
 public:
  struct SetupRequest {
    std::optional<QString> sessionName;
    std::optional<int> lastWindowIndex;
    std::optional<QString> lastPaneId;
    std::optional<QString> deepLinkWindowName;
    std::optional<int> deepLinkPaneIndex;
  };

  // Makes the subscriptions of the service (network changes, the shared daemon
  // client's connection state, attach confirmations and input acknowledgements, the
  // hub state, the pane focus). The holders behind `deps` outlive the service.
  explicit SessionServiceNotifier(SessionServiceDeps deps,
                                  SessionServiceSeams seams = SessionServiceSeams::process());
  // Cancels every timer and subscription of the service.
  ~SessionServiceNotifier() override;

  // ---- Claim and setup ----
  // Claims the session for the connection; a live, completed session of the same
  // connection is left untouched.
  void clearForTransition(const QString& connectionId);
  // From a claimed connection to an attached pane, in up to three attempts. Completes
  // when attached, failed for good (SessionState.setupError) or overtaken.
  QCoro::Task<void> connectAndSetup(QString connectionId, SetupRequest request = {});
  // Connects the shared daemon client for the connection when the session serves it
  // or none. None when connected, else the failure text.
  QCoro::Task<std::optional<QString>> ensureDaemonConnected(QString connectionId);
  // Ends the session: recording off, parked transports closed, cursor and queue cleared.
  QCoro::Task<void> disconnect();

  // ---- Attach and frames ----
  void observeTerminalFrame(qint64 attachGeneration, const QString& connectionId, bool fromCache,
                            const std::optional<QString>& paneId, TerminalIOMode transport) override;
  QCoro::Task<void> refreshSessionTree() override;
  // Keeps the daemon attach on the connection's focused pane.
  void reconcileAttachToFocus(const QString& connectionId, const QString& reason, bool afterConfirmation = false);
  // For remote device control: the attach state, generations and the pending attach.
  Json attachDebugSnapshot() const;

  // ---- Recovery ----
  // True when the link was re-established and a re-attach started. Never fails.
  QCoro::Task<bool> recoverDaemonTransportWithResult(QString reason);
  QCoro::Task<void> recoverDaemonTransport(QString reason) override;
  QCoro::Task<bool> resumeDaemonTerminal(QString reason) override;
  // The shared client's transport-lost handler (the name is historical: it only hands
  // a lost daemon link to the transport recovery).
  void fallbackToSsh();

  // ---- Keystrokes and the input queue ----
  // Text to the session's current pane: `sent`, `dropped`, or `queued` in the
  // persisted queue of the session's connection.
  QCoro::Task<SendResult> sendKeyData(QString data, std::optional<QString> operationId = std::nullopt,
                                      std::optional<QString> deliveryId = std::nullopt, bool fromFlush = false,
                                      bool paste = false);
  // Text to a named pane; `dropped` when `connectionId` names another machine.
  QCoro::Task<SendResult> sendKeyDataToPane(QString paneId, QString data,
                                            std::optional<QString> connectionId = std::nullopt,
                                            std::optional<QString> operationId = std::nullopt, bool paste = false);
  // One attempt, true only when sent; never queues.
  QCoro::Task<bool> sendKeyToPane(QString paneId, QString text);
  QCoro::Task<SendResult> sendKey(QString keyOrText, bool literal, std::optional<QString> operationId = std::nullopt);
  QCoro::Task<SendResult> sendSpecialKey(QString keyName, std::optional<QString> operationId = std::nullopt);
  QCoro::Task<SendResult> sendSpecialKeyToPane(QString paneId, QString keyName,
                                               std::optional<QString> operationId = std::nullopt);
  QCoro::Task<SendResult> sendCarriageReturn(std::optional<QString> operationId = std::nullopt);
  QCoro::Task<SendResult> sendCarriageReturnToPane(QString paneId, std::optional<QString> operationId = std::nullopt);
  // ---- Pane selection, resize ----
  // Move the machine cursor, the focus and the attach; complete without waiting for
  // the network. "no_connection" without a session, "stale_select" when overtaken.
  QCoro::Task<PaneSelectResult> selectPane(QString paneId, QString cause);
  QCoro::Task<PaneSelectResult> selectPaneAddress(QString paneId, QString sessionName, int windowIndex);
  QCoro::Task<void> selectWindow(QString sessionName, int windowIndex);
  QCoro::Task<void> selectSession(QString sessionName);
  // Tells the daemon that this device no longer shows the attached pane.
  void blurCurrentPane(const QString& reason);
  // Sizes the daemon's projection of the attached pane ("projection-lease" only).
  // Never fails; local refusals have applied false and a reason.
  QCoro::Task<ViewportResizeResult> resizePane(QString paneId, int cols, int rows,
                                               std::optional<int> anchorRowsFromBottom = std::nullopt,
                                               bool forceLease = false);

  QCoro::Task<void> flushInputQueue();
  // Discards the session connection's queued input and cancels its operations.
  void clearInputQueue();
  QCoro::Task<void> removeQueuedOperation(QString operationId);
  bool hasQueuedOperation(const QString& operationId) const;
  // The lengths of inputs refused because the queue was full.
  Stream<qint64>& inputOverflowStream();
  // Null only when the application has no daemon client.
  SessionInputDelivery* inputDelivery() const;
  // Loads the connection's stored queued input (every setup, warm reattach and
  // adopted transport of that connection runs it once).
  QCoro::Task<void> _loadQueuedInputForConnection(QString connectionId);
  // Brings an armed queue flush forward (a frame of the session's machine arrived).
  void _pokeInputQueueFlush();

  // ---- Mouse and copy mode ----
  QCoro::Task<void> sendMouseWheel(int lines, std::optional<int> col, std::optional<int> row) override;
  QCoro::Task<void> sendMouseClick(int column, int row);
  QCoro::Task<void> enterTmuxCopyMode();
  QCoro::Task<void> cancelTmuxCopyMode();
  // {"pendingPanes", "pendingLines", "ttlMs", "lastOutcome", "lastOutcomeAgeMs",
  // "droppedSinceLaunch", "flushedSinceLaunch"}.
  Json wheelQueueSnapshot() const;
  // A pane that showed an internal lease's placeholder content counts as stale.
  void markPlaceholderPaneLeak(const QString& paneId);
  QCoro::Task<void> _sendMouseWheel(int lines, std::optional<int> col, std::optional<int> row, bool isFlush);
  QCoro::Task<void> _flushUndeliveredWheel();
  QString _wheelPaneId() const;

  void putContent(const QString& connectionId, const QString& paneId, const TerminalContent& content,
                  int displayColumns, int displayRows) override;

  // ---- Input port ----
  void syncQueuedInputLength(qint64 length) override;
  std::optional<QString> fleetCursorPaneId() const override;
  std::optional<QString> hubNodeKey(const QString& connectionId) const override;
  QCoro::Task<bool> sendHubTerminalInput(QString nodeKey, QString paneId, QString data, HubInputKind kind) override;
  void requestSnapshot(const QString& reason) override;
  void warn(const QString& source, const QString& event, const Json& context) override;
  void phoneLog(const QString& source, const QString& message, const Json& context) override;

  // ---- Port ----
  const SessionState& sessionState() const override { return state(); }

  // ---- Private (one .cpp per area shares these through the members struct) ----
  QCoro::Task<TerminalIOMode> _connectConfiguredDaemon(Connection connection, QString connectionId,
                                                       std::function<bool()> isCurrent, qint64 hubTimeoutMs,
                                                       bool isRecovery = false, int maxAttempts = 3,
                                                       std::source_location caller = std::source_location::current());
  QCoro::Task<QString> _runDaemonTmuxCommand(QString command);
  QCoro::Task<bool> _hydrateTreeFromDaemon(QString connectionId, int attempts = 12, qint64 timeoutMs = 15000);
  void _beginResync(const QString& reason, bool force = false);
  void _diag(const QString& event, const Json& context) const;

  SessionServiceMembers& members() { return *m_; }

 private:
  // Builds the input delivery over the shared daemon client (constructor only).
  void _wireInputDelivery();

  friend struct SessionServiceMembers;
  void publish(SessionState next) { setState(std::move(next)); }

  std::unique_ptr<SessionServiceMembers> m_;
};

}  // namespace wendrake
