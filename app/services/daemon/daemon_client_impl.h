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

#include "app/services/daemon/connect_gate.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_connector.h"
#include "app/services/daemon/daemon_data_transport.h"
#include "app/services/daemon/daemon_inbound.h"
#include "app/services/daemon/daemon_keepalive.h"
#include "app/services/daemon/daemon_link_teardown.h"
#include "app/services/daemon/daemon_messages.h"
#include "app/services/daemon/daemon_request_tables.h"
#include "app/services/daemon/daemon_send_path.h"
#include "app/services/daemon/frame_reader.h"
#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/network_usage_diagnostics.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

using DaemonAuthReply = std::variant<daemon::AuthOk, daemon::AuthFail>;

// Where the client reports traffic and diagnostics; the process-wide services unless
// a test records them.
struct DaemonClientSinks {
  std::function<void(UsageCategory, qint64 rxBytes, qint64 txBytes)> recordUsage;
  std::function<void(const QString& event, const std::optional<QString>& target, const QString& transport,
                     const ConnectionEventOptions& options)>
      connectionEvent;
  std::function<void(const QString& source, const QString& message, const Json& ctx)> phoneLog;
  std::function<bool()> diagnosticsEnabled;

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

  // ---- Who this viewport is ----
  quint32 actorId = 0;
  std::optional<QString> clientId;
  std::optional<QString> ownerAccentHex;
  MachineTransportPool* transportPool = nullptr;
  std::function<std::optional<qint64>()> networkEpochSource;
  // Parks the authenticated transport of another connection instead of closing it;
  // false (close it) while the client has no way to park.
  std::function<QCoro::Task<bool>()> parkActiveTransport;
  // Re-sends unacknowledged input right after "AuthOk".
  std::function<void()> replayUnackedInput;

  // ---- Attach ----
  std::optional<QString> attachedPaneId;
  qint64 attachGeneration = 0;
  ScrollbackMode attachScrollbackMode = ScrollbackMode::automatic;
  std::optional<DaemonLeaseState> leaseState;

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
  DaemonInbound inbound;
  DaemonConnector connector;

  // Destroyed first: coroutines of the client check it after every wait.
  AliveFlag alive;

  DaemonTransportSnapshot transportSnapshot() const { return {transportName, routeTarget, routeName}; }
  // The client's context keys of telemetry: "conn_id" and "viewport".
  Json connContext() const;
  void emitLeaseState(const DaemonLeaseState& lease);
};

}  // namespace wendrake
