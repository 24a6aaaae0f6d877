#pragma once
// One authenticated link to one machine's daemon, used by one viewport: connection
// over a route endpoint with the "Auth" handshake, keepalive, acknowledged input,
// attach and screen synchronisation, viewport leases, tree, tmux and file requests.
//
// Everything runs on the event loop. Requests never throw: they complete with a
// value, or a DaemonError ("daemon is not connected" before authentication, their own
// time-out, "daemon disconnected" when disconnect() runs meanwhile). Streams are
// broadcast; dispose() closes them and nothing is published afterwards. The client
// owns its transport; a destroyed client force-closes it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "app/services/daemon/daemon_route_endpoint.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class DaemonDataTransport;
class MachineTransportPool;
struct DaemonRouteAttempt;
struct DaemonRoutePlan;
struct TerminalContent;
struct DaemonClientImpl;

class DaemonClient {
 public:
  using IsCurrent = std::function<bool()>;
  // Opens a transport of its own (the WebRTC route); a null transport means "open the
  // endpoint's WebSocket instead", a failure ends the connect.
  using TransportOpener = std::function<QCoro::Task<Result<std::shared_ptr<DaemonDataTransport>, QString>>()>;

  static constexpr Millis kDefaultTmuxCommandTimeout{5000};

  // State `disconnected`, a fresh viewport id, its own connect gate; starts the
  // screen cache sweep in the background.
  DaemonClient();
  ~DaemonClient();
  DaemonClient(const DaemonClient&) = delete;
  DaemonClient& operator=(const DaemonClient&) = delete;

  // Stops the client's timers, starts disconnect() and closes every stream. The
  // client is not used afterwards.
  void dispose();
  // Whether dispose() ran: nothing will answer a request of this client again.
  bool isDisposed() const;
  // The account or device changed, or the session ended: pending inputs fail and go,
  // cached screens and their pending writes go. The link itself is the caller's.
  void forgetAccountData();

  // ---- Link state ----
  DaemonConnectionState state() const;
  Stream<DaemonConnectionState>& connectionStateStream();
  DaemonTransportSnapshot transportSnapshot() const;
  Stream<DaemonTransportSnapshot>& transportSnapshotStream();
  const DaemonRouteStatus& routeStatus() const;
  Stream<DaemonRouteStatus>& routeStatusStream();

  // A version 4 UUID made by the constructor; never changes.
  const QString& viewportId() const;
  // The saved connection the client works for; its owner sets it before connecting.
  // A change while a connect runs makes that connect stale.
  const std::optional<QString>& connectionId() const;
  void setConnectionId(std::optional<QString> connectionId);
  // The connection the active transport was opened for.
  const std::optional<QString>& transportConnectionId() const;
  // The active transport, or null. Owned by the client.
  DaemonDataTransport* transport() const;
  // "ws" or "webrtc" once authenticated.
  const std::optional<QString>& transportName() const;
  // Sanitized target and route name of the route being connected or connected.
  const std::optional<QString>& routeTarget() const;
  const std::optional<QString>& routeName() const;
  // Grows with every connect, parking and adoption; results of an older one are dropped.
  qint64 connectGeneration() const;

  // As the daemon announced them in "AuthOk"; empty, 1, "" and 0 otherwise.
  const QSet<QString>& capabilities() const;
  int protocolVersion() const;
  const QString& daemonVersion() const;
  qint64 daemonBuild() const;
  bool supportsViewportScrollSync() const;
  bool supportsViewportProjectionLeases() const;
  bool supportsFileImagePreviewCache() const;

  // Told after a transport of the current connect went away while connected.
  void setOnDisconnect(std::function<void()> callback);
  // Told the message of every daemon "Error", and a failed switch-attach.
  void setOnServerError(std::function<void(const QString&)> callback);

  // ---- Connecting ----
  // True once authenticated over the endpoint. The token is sent only where the
  // endpoint may carry it (a plain ws:// direct address needs a verified identity).
  QCoro::Task<bool> connectViaDirectWebSocket(QString token, QString url, Millis timeout, IsCurrent isCurrent = {},
                                              DaemonIdentity identity = DaemonIdentity::unverified);
  QCoro::Task<bool> connectViaRegionalRelay(QString token, IsCurrent isCurrent, QString relayUrl, QString daemonId,
                                            Millis timeout);
  QCoro::Task<bool> connectViaHubProxy(QString token, QString hubUrl, QString daemonId, Millis timeout,
                                       std::optional<QString> workspaceId, std::optional<QString> accessToken = {},
                                       IsCurrent isCurrent = {});
  QCoro::Task<bool> connectViaWebRtc(QString accountToken, QString token, QString hubUrl, IsCurrent isCurrent,
                                     QString daemonId, Millis timeout, std::optional<QString> workspaceId);
  // Fails only for a WebRTC attempt without an account token or an attempt without its URL.
  QCoro::Task<DaemonResult<bool>> connectViaRouteAttempt(std::optional<QString> accountToken,
                                                         const DaemonRouteAttempt& attempt, QString daemonToken,
                                                         IsCurrent isCurrent, std::optional<QString> workspaceId);
  // Whether the attempt's daemon answers "AuthOk" on a throw-away socket; touches no state.
  QCoro::Task<bool> probeRouteAuth(const DaemonRouteAttempt& attempt, std::optional<QString> accountToken,
                                   QString daemonToken, IsCurrent isCurrent, std::optional<QString> workspaceId);
  // Orderly teardown; completes pending requests (resume lists end by their own
  // time-out). Safe in any state and repeatedly. Never fails.
  QCoro::Task<void> disconnect();
  // True when the daemon answers a "Ping" within the time-out; false when not authenticated.
  QCoro::Task<DaemonResult<bool>> verifyConnectionAlive(Millis timeout);

  // ---- Parked transports (only the shared client has a pool) ----
  void setTransportPool(MachineTransportPool* pool);
  void setNetworkEpochSource(std::function<std::optional<qint64>()> source);
  QCoro::Task<bool> adoptParkedTransport(QString connectionId);
  bool hasParkedTransport(const QString& connectionId) const;
  void dropParkedTransports();

  // ---- Route status of the current plan ----
  void recordRoutePlan(const DaemonRoutePlan& plan);
  void recordRouteAttemptConnecting(const DaemonRouteAttempt& attempt, int tries);
  void recordRouteAttemptConnected(const DaemonRouteAttempt& attempt, int tries);
  void recordRouteAttemptUnavailable(const DaemonRouteAttempt& attempt, int tries,
                                     std::optional<QString> reason = std::nullopt, bool authFailure = false);

  // ---- Who this viewport is ----
  // 32-bit FNV-1a of the UTF-8 bytes; 0 for the empty text, 1 instead of 0 otherwise.
  static quint32 actorIdFromStableId(const QString& stableId);
  quint32 actorId() const;
  void setActorId(quint32 actorId);
  // Ignores none and the empty text.
  void setClientId(std::optional<QString> clientId);
  // Six lower-case hex digits after removing "#", "0x" and an alpha byte; none otherwise.
  void setOwnerAccentHex(const QString& text);
  const std::optional<QString>& ownerAccentHex() const;

  // ---- Input ----
  // Sends at once and keeps the input until its "InputAck"; returns its client sequence number.
  qint64 sendInput(const QString& text, const QString& deliveryId, std::optional<QString> paneId = std::nullopt,
                   bool paste = false);
  // Waits at most 2 s for the acknowledgement ("daemon input ack timeout").
  QCoro::Task<DaemonResult<DaemonInputAck>> sendInputAndWait(QString text, QString deliveryId,
                                                             std::optional<QString> paneId, bool paste);
  Stream<DaemonInputAck>& inputAcks();
  Stream<DaemonInputObservation>& inputObservations();

  // ---- Attach and screens ----
  struct AttachOptions {
    std::optional<int> cols;  // with rows
    std::optional<int> rows;
    bool hot = true;
    bool intent = true;
    ScrollbackMode scrollbackMode = ScrollbackMode::automatic;
  };
  // Starts an attach and returns at once; resent until the first frame of the pane.
  void attach(QString paneId, QString sessionName, int windowIndex, AttachOptions options);
  void attach(QString paneId, QString sessionName, int windowIndex) {
    attach(std::move(paneId), std::move(sessionName), windowIndex, AttachOptions{});
  }
  void switchAttach(bool intent, QString paneId, ScrollbackMode scrollbackMode, QString sessionName,
                    int windowIndex);
  // Asks for a fresh screen of the attached pane; nothing without one.
  void requestSnapshot(const QString& reason);
  void setAttachGeneration(qint64 generation);
  qint64 attachGeneration() const;
  const std::optional<QString>& attachedPaneId() const;
  ScrollbackMode attachScrollbackMode() const;
  qint64 attachRequestSerial() const;
  qint64 confirmedAttachSerial() const;
  // Milliseconds since the latest unconfirmed attach or snapshot request.
  std::optional<qint64> attachAttemptAgeMs() const;
  // Ignored unless both are above 0.
  void noteViewportGeometry(int cols, int rows);
  // The last noted viewport (columns, rows), or none before the first.
  std::optional<std::pair<int, int>> notedViewportGeometry() const;
  // The terminal screen shows (or stops showing) this client's pane; returns the time.
  qint64 notePresenting();
  void noteNotPresenting();
  bool isFollowing(const QString& paneId) const;
  // The user asked for control back.
  void noteControlRequested(const QString& paneId);
  // A new broadcast view each time; every listener sees every screen published after it.
  Stream<TerminalContent>& outputStream();
  Stream<DaemonAttachConfirmation>& attachConfirmationStream();
  Stream<DaemonVtBytes>& vtBytesStream();
  // The attached pane's cached screen ready for display, or none.
  std::optional<TerminalContent> cachedExpectedContent() const;
  // The input whose echo was painted last, once.
  std::optional<DaemonPaintTrace> takePendingPaintTrace();

  // ---- Viewport, leases and history ----
  // A cold resize: no reply, sent whatever the state.
  void resize(int cols, int rows);
  struct ResizeOptions {
    std::optional<int> anchorRowsFromBottom;
    QString mode = QStringLiteral("in-place");
    Millis timeout{6000};
  };
  QCoro::Task<DaemonViewportResizeResult> resizeViewport(int cols, int rows, bool force, std::optional<QString> paneId,
                                                         ResizeOptions options);
  struct ReleaseOptions {
    int attempts = 2;
    std::optional<QString> leaseId;
    Millis timeout{8000};
  };
  QCoro::Task<bool> releaseViewport(std::optional<QString> paneId, QString reason, ReleaseOptions options);
  void setLeaseTimeout(const QString& paneId);
  const std::optional<DaemonLeaseState>& leaseState() const;
  Stream<DaemonLeaseState>& leaseStateStream();
  void syncViewportScroll(const QString& paneId, int rowsFromBottom);
  QCoro::Task<DaemonResult<DaemonViewportSlice>> viewportSlice(QString paneId, int paneHeight, int rowsFromBottom);
  QCoro::Task<DaemonResult<DaemonScrollbackChunk>> scrollback(QString paneId, int maxLines,
                                                              std::optional<qint64> startLine = std::nullopt,
                                                              std::optional<qint64> endLine = std::nullopt);

  // ---- Tree, tmux, resume and recording ----
  QCoro::Task<DaemonResult<QString>> listTree(Millis timeout);
  QCoro::Task<DaemonResult<DaemonCommandResult>> tmuxCommand(QString command,
                                                             Millis timeout = kDefaultTmuxCommandTimeout);
  // Never fails: an empty list when not authenticated or after 6 s.
  QCoro::Task<std::vector<Json>> resumeList();
  void setRecording();

  // ---- Files ----
  QCoro::Task<DaemonResult<DaemonFileListResult>> fileList(QString path, Millis timeout = Millis(8000));
  QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> fileRecent(QString path, int maxDepth, int maxFiles,
                                                                     bool includeHidden = true,
                                                                     bool includeGitignored = true,
                                                                     Millis timeout = Millis(15000));
  QCoro::Task<DaemonResult<DaemonFileStatResult>> fileStat(QString path, Millis timeout = Millis(5000));
  QCoro::Task<DaemonResult<DaemonFileReadResult>> fileRead(QString path, qint64 maxBytes, qint64 offset = 0,
                                                           Millis timeout = Millis(15000));
  QCoro::Task<DaemonResult<DaemonFileWriteResult>> fileWrite(QString path, QByteArray bytes, qint64 offset,
                                                             Millis timeout = Millis(20000));
  QCoro::Task<DaemonResult<QString>> fileMkdir(QString path, Millis timeout = Millis(5000));
  QCoro::Task<DaemonResult<QString>> fileRename(QString from, QString to);
  QCoro::Task<DaemonResult<bool>> fileDelete(QString path);
  QCoro::Task<DaemonResult<DaemonFilePreviewResult>> filePreview(QString path, int maxHeight, int maxWidth);

 private:
  // The bookkeeping shared by the client's collaborators (connect, send, dispatch,
  // keepalive, requests, attach, screen cache), each in its own file.
  friend struct DaemonClientImpl;
  std::unique_ptr<DaemonClientImpl> impl_;
};

}  // namespace wendrake
