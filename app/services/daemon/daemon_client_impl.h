#pragma once
// The bookkeeping behind one DaemonClient, shared by its collaborators: the link
// (connector), teardown, keepalive, the send path and the inbound dispatch. Private to
// services/daemon and its tests.

#include <functional>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <list>
#include <map>

#include <QHash>

#include "app/services/daemon/connect_gate.h"
#include "app/services/daemon/daemon_attach.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_connector.h"
#include "app/services/daemon/daemon_data_transport.h"
#include "app/services/daemon/daemon_file_requests.h"
#include "app/services/daemon/daemon_inbound.h"
#include "app/services/daemon/daemon_input_delivery.h"
#include "app/services/daemon/daemon_keepalive.h"
#include "app/services/daemon/daemon_link_teardown.h"
#include "app/services/daemon/daemon_messages.h"
#include "app/services/daemon/daemon_request_tables.h"
#include "app/services/daemon/daemon_screen_cache.h"
#include "app/services/daemon/daemon_send_path.h"
#include "app/services/daemon/daemon_terminal_frames.h"
#include "app/services/daemon/daemon_viewport_requests.h"
#include "app/services/daemon/frame_reader.h"
#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/network_usage_diagnostics.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

using DaemonAuthReply = std::variant<daemon::AuthOk, daemon::AuthFail>;

// The UTF-8 length of a text without building the bytes (frames are counted in it).
qint64 daemonUtf8Length(QStringView text);

// One screen or output frame as terminal usage telemetry counts it.
struct DaemonTerminalUsage {
  QString connectionId;  // "unknown" without one
  qint64 contentBytes = 0;
  qint64 payloadBytes = 0;
  bool contentFrame = true;
  bool dropped = false;
  QString kind;  // "output", "vt_bytes", "daemon_checkpoint", ...
  QString paneId;
  QString transport;
  qint64 wireBytes = 0;
  QString syncMode;  // empty, "checkpoint", "journal" or a patch kind
  bool metaFrame = false;
  std::optional<qint64> seq;
  std::optional<QString> streamEpoch;
};

class TerminalUsageTelemetry;

// One frame into terminal usage telemetry, which counts it as data usage.
void recordDaemonTerminalUsage(TerminalUsageTelemetry& telemetry, const DaemonTerminalUsage& usage);

// Where the client reports traffic and diagnostics; the process-wide services unless
// a test records them. The session recorder is silent until its subsystem provides it.
struct DaemonClientSinks {
  std::function<void(UsageCategory, qint64 rxBytes, qint64 txBytes)> recordUsage;
  std::function<void(const QString& event, const std::optional<QString>& target, const QString& transport,
                     const ConnectionEventOptions& options)>
      connectionEvent;
  std::function<void(const QString& source, const QString& message, const Json& ctx)> phoneLog;
  std::function<bool()> diagnosticsEnabled;
  std::function<void(const DaemonTerminalUsage&)> terminalUsage = [](const DaemonTerminalUsage&) {};
  // A network line for the session recorder; failures are the sink's own.
  std::function<void(const QString& type, qint64 latencyMs, qint64 atMs)> recordNetworkEvent =
      [](const QString&, qint64, qint64) {};
  // Whether the application is detached (quitting or gone to the background for good).
  std::function<bool()> lifecycleDetached;

  static DaemonClientSinks process();
};

struct DaemonClientImpl {
  explicit DaemonClientImpl(DaemonClient& owner);
  ~DaemonClientImpl();

  // White-box access for the collaborators' tests.
  static DaemonClientImpl& of(DaemonClient& client) { return *client.impl_; }

  DaemonClient& client;
  DaemonClientSinks sinks = DaemonClientSinks::process();

  // ---- The link ----
  DaemonConnectionState state = DaemonConnectionState::disconnected;
  std::optional<QString> connectionId;
  std::optional<QString> transportConnectionId;
  QString viewportId;
  std::shared_ptr<DaemonDataTransport> transport;
  std::unique_ptr<FrameReader> frameReader;
  // Cancelled before the reader and the transport go.
  Subscription bytesSubscription;
  Subscription framesSubscription;
  Subscription versionErrorSubscription;
  Subscription sizeErrorSubscription;
  qint64 connectGeneration = 0;
  std::optional<Completer<DaemonResult<DaemonAuthReply>>> pendingAuth;
  QSet<QString> capabilities;
  int protocolVersion = 1;
  QString daemonVersion;
  qint64 daemonBuild = 0;
  std::optional<QString> transportName;
  std::optional<QString> routeTarget;
  std::optional<QString> routeName;
  ConnectGate connectGate;
  std::function<void()> onDisconnect;
  std::function<void(const QString&)> onServerError;
  DaemonRouteStatus routeStatus;

  // ---- Keepalive ----
  Timer pingTimer;
  qint64 pingSeq = 0;
  qint64 lastPingSeq = -1;
  qint64 lastPongSeq = -1;
  int missedPongs = 0;
  // Wall milliseconds of the last applied terminal state; 0 when never.
  qint64 lastStateAppliedMs = 0;
  qint64 quietPollIntervalMs = 1500;
  std::optional<QString> lastColdPingReport;

  // ---- Who this viewport is ----
  quint32 actorId = 0;
  std::optional<QString> clientId;
  std::optional<QString> ownerAccentHex;
  MachineTransportPool* transportPool = nullptr;
  std::function<std::optional<qint64>()> networkEpochSource;

  // ---- Attach (daemon_attach.h) ----
  qint64 attachRequestSerial = 0;
  qint64 confirmedAttachSerial = 0;
  std::optional<qint64> attachRequestedAtMs;
  std::optional<QString> attachedPaneId;
  std::optional<DaemonClientAttachTarget> attachTarget;
  ScrollbackMode attachScrollbackMode = ScrollbackMode::automatic;
  std::list<Timer> attachResendTimers;
  // The running attach; a newer one replaces it.
  std::optional<Future<bool>> pendingAttach;
  std::optional<int> viewportCols;
  std::optional<int> viewportRows;
  bool lastResizeHot = true;
  std::optional<qint64> presentingSinceMs;  // wall milliseconds
  QSet<QString> followingPaneIds;
  std::optional<qint64> followingSinceMs;
  QHash<QString, qint64> lastSnapshotRequestMs;
  bool snapshotRequested = false;
  qint64 attachGeneration = 0;
  bool firstOutputLogged = false;
  std::optional<qint64> inputRttEwmaMs;
  std::optional<DaemonLeaseState> leaseState;

  // ---- Pane stamps and diagnostics ----
  // Connections whose daemon stamps its frames with pane ids.
  QSet<QString> paneStampedConnections;
  struct EchoWait {
    qint64 seq = 0;
    qint64 sentAtMs = 0;
  };
  std::optional<EchoWait> echoWait;
  std::optional<DaemonPaintTrace> pendingPaintTrace;
  QHash<QString, qint64> termGapLastEmitMs;

  DaemonRequestTables requests;

  // ---- Streams; nothing is published once closed ----
  bool streamsClosed = false;
  Stream<DaemonConnectionState> connectionStates;
  Stream<DaemonTransportSnapshot> transportSnapshots;
  Stream<DaemonRouteStatus> routeStatuses;
  Stream<TerminalContent> output;
  Stream<DaemonAttachConfirmation> attachConfirmations;
  Stream<DaemonInputAck> inputAcks;
  Stream<DaemonInputObservation> inputObservations;
  Stream<DaemonLeaseState> leaseStates;
  Stream<DaemonVtBytes> vtBytes;

  // ---- Collaborators, after the state they use ----
  DaemonSendPath send;
  DaemonLinkTeardown teardown;
  DaemonKeepalive keepalive;
  DaemonScreenCache screenCache;
  DaemonAttach attach;
  DaemonInputDelivery input;
  DaemonViewportRequests viewport;
  DaemonFileRequests files;
  DaemonTerminalFrames terminalFrames;
  DaemonInbound inbound;
  DaemonConnector connector;

  // Destroyed first: coroutines of the client check it after every wait.
  AliveFlag alive;

  DaemonTransportSnapshot transportSnapshot() const { return {transportName, routeTarget, routeName}; }
  // The client's context keys of telemetry: "conn_id" and "viewport".
  Json connContext() const;
  void emitLeaseState(const DaemonLeaseState& lease);

  // ---- Helpers the dispatch and the terminal-state handlers share ----
  // The active transport's diagnostic name, "daemon_ws" without one.
  QString diagnosticTransport() const;
  void notePaneIdStamp(const QString& paneId);
  // Whether a frame of this pane belongs to another attach than the current one.
  bool isStalePane(const QString& paneId) const;
  void noteFollowing(const QString& paneId);
  void noteRoundTrip(qint64 ms);
  // The first screen frame after a diagnosed input: reports its echo latency.
  void markEchoFrame(const QString& kind);
  // At most one session-recorder line per key every 750 ms.
  void recordTermGapDiag(const QString& kind, const QString& key, qint64 value = 0);
};

// Sends a request under the next id of `table` (`send` is given the id and sends it)
// and waits up to `timeout` for the answer of that id. None when it did not come in
// time; its entry is dropped then, unless the client is gone.
template <class T, class Send>
QCoro::Task<std::optional<DaemonResult<T>>> awaitDaemonAnswer(DaemonClientImpl& d, PendingRequests<T>& table,
                                                              Millis timeout, Send send) {
  const AliveToken alive = d.alive.token();
  const qint64 id = table.nextId();
  Future<DaemonResult<T>> answered = table.add(id);
  send(id);
  std::optional<DaemonResult<T>> outcome = co_await awaitWithin(answered, timeout);
  if (!outcome && alive) table.remove(id);
  co_return outcome;
}

}  // namespace wendrake
