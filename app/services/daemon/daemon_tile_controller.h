#pragma once
// The live daemon connection of one tile (a pane shown small on the wall or the
// canvas): its own DaemonClient, connected over the machine's route plan or, where
// the deployment allows it, directly to a known daemon host and port; attached to the
// pane at the tile's size, either driving that size ("hot") or only watching
// ("cold"); retried on a fixed schedule until disposed.
//
// Listeners are told when the state, the geometry phase or the following values
// change. Disposal is final: nothing is published or retried afterwards.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/wall_geometry_phase.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class DaemonClient;
class AuthNotifier;
class DaemonRoutePlanner;
struct Connection;
struct DaemonViewportResizeResult;
struct TerminalContent;

enum class DaemonTileState { disconnected, connecting, attached, error };

// "DaemonTileState.attached", "WallGeometryPhase.applied".
QString daemonTileStateText(DaemonTileState state);
QString wallGeometryPhaseText(WallGeometryPhase phase);

// Connects the tile's client over the machine's route plan; `isCurrent` is false once
// the tile is gone. True when connected.
using DaemonTileRouteConnector = std::function<QCoro::Task<bool>(DaemonClient& client, std::function<bool()> isCurrent)>;

// What the direct path needs. The deployment-wide shared secret goes over plain
// ws:// only to a host that proved it is the machine's daemon.
struct DaemonTileDirectAccess {
  std::optional<QString> sharedSecret;  // none or empty: the direct path is skipped
  // True when host:port passed the signed identity probe for the machine's key.
  std::function<QCoro::Task<bool>(QString host, int port)> verifyIdentity;
};

class DaemonTileController final : public NotifierBase {
 public:
  static constexpr Millis kRouteConnectTimeout{25'000};
  static constexpr Millis kDirectConnectTimeout{2'000};
  static constexpr Millis kReleaseTimeout{2'000};

  DaemonTileController(QString connectionId, std::optional<DaemonTileRouteConnector> routeConnector,
                       std::optional<QString> directHost, QString paneId, std::optional<int> directPort,
                       QString sessionName, int windowIndex, DaemonTileDirectAccess direct = {});
  ~DaemonTileController() override;

  // Connects and attaches; true when attached. A failure schedules a retry.
  QCoro::Task<bool> connectAndAttach(int cols, bool hot, int rows);
  void resize(int cols, int rows, bool hot, bool force = false);
  void setHot(bool hot) { resize(cols_, rows_, hot); }
  // Takes the pane's lease from another viewport.
  void forceTakeControl() { resize(cols_, rows_, true, true); }
  void scrollViewport(int rowDelta);
  // Only while attached; numbered "tile:" conn ":" pane ":" viewport ":" n.
  void sendInput(const QString& bytes);
  // Closes everything; completes once the lease is released (hot tiles) and the
  // client is disconnected.
  QCoro::Task<void> dispose();

  static bool admitsFrame(const std::optional<QString>& contentPaneId, const QString& tilePaneId) {
    return contentPaneId && *contentPaneId == tilePaneId;
  }

  const QString& connectionId() const { return connectionId_; }
  const QString& sessionName() const { return sessionName_; }
  int windowIndex() const { return windowIndex_; }
  const QString& paneId() const { return paneId_; }
  const std::optional<QString>& directHost() const { return directHost_; }
  const std::optional<int>& directPort() const { return directPort_; }
  bool hasRouteConnector() const { return routeConnector_.has_value(); }
  const QString& viewportId() const;
  DaemonClient& client() { return *client_; }

  Stream<TerminalContent>& outputStream() { return *output_; }
  const std::optional<TerminalContent>& lastContent() const;
  DaemonTileState state() const { return state_; }
  WallGeometryPhase geometryPhase() const { return geometryPhase_; }
  // Advanced by every connect attempt.
  qint64 connectGeneration() const { return connectGeneration_; }
  bool hot() const { return hot_; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  bool following() const { return following_; }
  const std::optional<QString>& followingOwner() const { return followingOwner_; }
  int scrollOffset() const { return scrollOffset_; }
  bool disposed() const { return disposed_; }
  bool retryPending() const { return retryTimer_.isActive(); }

 private:
  QCoro::Task<bool> _connect();
  QCoro::Task<bool> _connectDirect();
  void _scheduleRetry();
  void _handleResizeResult(qint64 generation, int cols, int rows, const DaemonViewportResizeResult& result);
  void _setState(DaemonTileState state);
  void _setPhase(WallGeometryPhase phase);
  void _console(const QString& message) const;

  QString connectionId_;
  QString sessionName_;
  int windowIndex_;
  QString paneId_;
  std::optional<DaemonTileRouteConnector> routeConnector_;
  std::optional<QString> directHost_;
  std::optional<int> directPort_;
  DaemonTileDirectAccess direct_;

  // The output stream outlives the client's subscription that feeds it.
  std::unique_ptr<Stream<TerminalContent>> output_;
  std::unique_ptr<std::optional<TerminalContent>> lastContent_;
  // Shared with a route connect still running after a disposal (it gives up at 25 s).
  std::shared_ptr<DaemonClient> client_;
  Subscription contentSub_;

  DaemonTileState state_ = DaemonTileState::disconnected;
  WallGeometryPhase geometryPhase_ = WallGeometryPhase::connecting;
  bool hot_ = false;
  int cols_ = 80;
  int rows_ = 24;
  std::optional<std::pair<int, int>> lastSentSize_;
  qint64 connectGeneration_ = 0;
  std::optional<QString> lastError_;
  Timer retryTimer_;
  int retryIndex_ = 0;
  bool following_ = false;
  std::optional<QString> followingOwner_;
  int scrollOffset_ = 0;
  qint64 deliveryCounter_ = 0;
  bool disposed_ = false;
  AliveFlag alive_;
};

// What the route connector of tiles reads of the holders beside it, each when a
// connect needs it.
struct DaemonTileRouteDeps {
  std::function<std::shared_ptr<DaemonRoutePlanner>()> planner;
  std::function<std::optional<QString>()> workspaceId;
  std::function<AuthNotifier&()> auth;
  // The hub WebSocket address the capability requests go to.
  std::function<QString()> hubUrl;
};

// The route connector of tiles: the machine's plan (direct 2 s, hub 4 s), run in
// order with a capability token per attempt.
DaemonTileRouteConnector buildDaemonTileConnector(DaemonTileRouteDeps deps, const Connection& connection);

}  // namespace wendrake
