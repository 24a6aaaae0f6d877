/*
 * Keeps one terminal tile connected to a daemon pane, through a supplied route connector or,
 * without one, a direct WebSocket. connectAndAttach moves the state from disconnected or error
 * through connecting to attached, then wires the client's screens, disconnects and server errors
 * back into the controller; a failed connect or a lost link goes to the retry timer, which calls
 * connectAndAttach again. Input, scrolling and sent resizes require the attached state. Coroutines
 * can outlive the controller, so they hold an alive token and test it after a suspension before
 * touching members. The last part builds the route connector, which plans a route and connects the
 * tile's client over it.
 */
#include "app/services/daemon/daemon_tile_controller.h"

#include <algorithm>
#include <stdexcept>

#include <QUrl>

#include "app/models/connection.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/auth/auth_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/hub/hub_url.h"
#include "app/services/route/daemon_route_plan_turns.h"
#include "app/services/route/daemon_route_planner.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/async/await_within.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

constexpr int kTileMaxScrollOffset = 1'000'000;

// Delay before a retry, counted from index 0: 2, 5, 10, then 20 s at index 3, and 30 s from index
// 4 on. The index must not be negative.
Millis tileRetryDelay(int index) {
  static constexpr Millis kSchedule[] = {Millis(2'000), Millis(5'000), Millis(10'000), Millis(20'000)};
  return index < 4 ? kSchedule[index] : Millis(30'000);
}

QString tileDims(int cols, int rows) { return QString::number(cols) + u'x' + QString::number(rows); }
QString tileBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString daemonTileStateText(DaemonTileState state) {
  switch (state) {
    case DaemonTileState::disconnected: return QStringLiteral("DaemonTileState.disconnected");
    case DaemonTileState::connecting: return QStringLiteral("DaemonTileState.connecting");
    case DaemonTileState::attached: return QStringLiteral("DaemonTileState.attached");
    case DaemonTileState::error: return QStringLiteral("DaemonTileState.error");
  }
  // Reached for a value outside the enumerators, which gives a null string.
  return {};
}

QString wallGeometryPhaseText(WallGeometryPhase phase) {
  switch (phase) {
    case WallGeometryPhase::connecting: return QStringLiteral("WallGeometryPhase.connecting");
    case WallGeometryPhase::asserting: return QStringLiteral("WallGeometryPhase.asserting");
    case WallGeometryPhase::applied: return QStringLiteral("WallGeometryPhase.applied");
  }
  return {};
}

DaemonTileController::DaemonTileController(QString connectionId, std::optional<DaemonTileRouteConnector> routeConnector,
                                           std::optional<QString> directHost, QString paneId,
                                           std::optional<int> directPort, QString sessionName, int windowIndex,
                                           DaemonTileDirectAccess direct)
    : connectionId_(std::move(connectionId)),
      sessionName_(std::move(sessionName)),
      windowIndex_(windowIndex),
      paneId_(std::move(paneId)),
      routeConnector_(std::move(routeConnector)),
      directHost_(std::move(directHost)),
      directPort_(directPort),
      direct_(std::move(direct)),
      output_(std::make_unique<Stream<TerminalContent>>()),
      lastContent_(std::make_unique<std::optional<TerminalContent>>()),
      client_(std::make_shared<DaemonClient>()) {
  // An optional that holds an empty connector counts as no connector. Without this reset _connect
  // would choose the route path and call an empty function instead of trying the direct address.
  if (routeConnector_ && !*routeConnector_) routeConnector_.reset();
}

// The client is shared with a running route connect and may outlive the controller, so the
// subscription and the callbacks that point back here are removed first.
DaemonTileController::~DaemonTileController() {
  contentSub_.cancel();
  if (client_) {
    client_->setOnDisconnect({});
    client_->setOnServerError({});
  }
}

const std::optional<TerminalContent>& DaemonTileController::lastContent() const { return *lastContent_; }

const QString& DaemonTileController::viewportId() const { return client_->viewportId(); }

void DaemonTileController::_console(const QString& message) const {
  const QString tag = QStringLiteral("TileCtrl viewport=") + client_->viewportId();
  consoleLog(tag, message);
}

// Listeners hear of real changes only, and of none once disposal has begun. The new value is
// stored before they are called, so they read the current state.
void DaemonTileController::_setState(DaemonTileState state) {
  if (disposed_ || state_ == state) return;
  state_ = state;
  notifyListeners();
}

void DaemonTileController::_setPhase(WallGeometryPhase phase) {
  if (disposed_ || geometryPhase_ == phase) return;
  geometryPhase_ = phase;
  notifyListeners();
}

// Returns true once attached. The wanted size and hot flag are stored first, so a resize during
// the connect can overwrite them: start at 80x24, resize to 120x40 while waiting, and the attach
// below goes out with 120x40.
QCoro::Task<bool> DaemonTileController::connectAndAttach(int cols, bool hot, int rows) {
  const AliveToken alive = alive_.token();
  if (disposed_) co_return false;
  hot_ = hot;
  cols_ = cols;
  rows_ = rows;
  // Replies to hot resizes sent under an earlier connect carry the old number and are dropped in
  // _handleResizeResult.
  ++connectGeneration_;
  _setPhase(WallGeometryPhase::connecting);
  _setState(DaemonTileState::connecting);
  lastError_.reset();
  client_->setConnectionId(connectionId_);
  client_->setActorId(DaemonClient::actorIdFromStableId(connectionId_ + u':' + client_->viewportId()));

  const bool connected = co_await _connect();
  // The token is a local of the coroutine and can be read even when the controller is gone;
  // members, disposed_ included, cannot.
  if (!alive) co_return false;
  if (disposed_) {
    // A connect that finished after disposal is closed, whatever path it took.
    if (connected) co_await client_->disconnect();
    co_return false;
  }
  if (!connected) {
    // The state has to leave connecting before the retry is scheduled, since _scheduleRetry
    // returns at once while connecting or attached.
    _setState(DaemonTileState::error);
    _scheduleRetry();
    co_return false;
  }

  // A successful connect starts the backoff over, so the next loss waits 2 s again.
  retryIndex_ = 0;
  client_->setOnDisconnect([this, alive] {
    if (!alive || disposed_) return;
    lastError_ = QStringLiteral("daemon disconnected");
    _setPhase(WallGeometryPhase::connecting);
    // Comes before _scheduleRetry, which would do nothing while the state still reads attached.
    _setState(DaemonTileState::disconnected);
    _scheduleRetry();
  });
  // While the state is error, input and scrolling are dropped and resize just remembers its
  // values.
  client_->setOnServerError([this, alive](const QString& message) {
    if (!alive || disposed_) return;
    lastError_ = message;
    _setState(DaemonTileState::error);
  });
  // Replacing the subscription cancels the one of an earlier connect, so a reconnect
  // forwards every screen once.
  contentSub_ = client_->outputStream().listen([this](const TerminalContent& content) {
    // No alive token is needed here: both dispose and the destructor cancel this subscription.
    // Frames not admitted for this pane reach neither lastContent_ nor the output.
    if (disposed_ || !admitsFrame(content.paneId(), paneId_)) return;
    *lastContent_ = content;
    // Published after lastContent_ is set, so a listener that asks for the last content gets this
    // same screen.
    output_->add(content);
  });
  DaemonClient::AttachOptions options;
  options.cols = cols_;
  options.rows = rows_;
  options.hot = hot_;
  client_->attach(paneId_, sessionName_, windowIndex_, options);
  // Forgets the size sent over the earlier link. Otherwise the resize below, with an unchanged
  // size and hot flag, would be taken for a duplicate and skipped.
  lastSentSize_.reset();
  _console(QStringLiteral("attached conn=") + connectionId_ + QStringLiteral(" pane=") + paneId_ +
           QStringLiteral(" hot=") + tileBool(hot_) + QStringLiteral(" dims=") + tileDims(cols_, rows_));
  // Must precede the resize, which sends nothing unless the state is attached.
  _setState(DaemonTileState::attached);
  resize(cols_, rows_, hot_);
  co_return true;
}

// Picks the path and fills lastError_ on failure. A connector, when present, is the sole path
// tried: its failure does not fall back to the direct address.
QCoro::Task<bool> DaemonTileController::_connect() {
  const AliveToken alive = alive_.token();
  if (routeConnector_) {
    // A connector that raises, or outlasts 25 s, counts as a failed connect.
    Completer<bool> done;
    std::function<bool()> isCurrent = [this, alive] { return alive && !disposed_; };
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine keeps
    // its parameters in its own frame while captures die with the closure. Its client reference
    // keeps the client alive for a connector that is still running when the wait below ends.
    auto run = [](DaemonTileRouteConnector connector, std::shared_ptr<DaemonClient> client,
                  std::function<bool()> current, Completer<bool> out) -> QCoro::Task<void> {
      try {
        auto task = connector(*client, std::move(current));
        const bool ok = co_await std::move(task);
        out.complete(ok);
      } catch (...) {
        out.completeError(std::current_exception());
      }
    };
    spawn(run(*routeConnector_, client_, std::move(isCurrent), done), "tile route connect");
    Future<bool> future = done.future();
    const std::optional<bool> result = co_await awaitWithin(future, kRouteConnectTimeout);
    if (!alive) co_return false;
    // No result and a result of false both count as failure.
    if (result && *result) co_return true;
    lastError_ = QStringLiteral("daemon routes unavailable");
    co_return false;
  }
  const bool ok = co_await _connectDirect();
  if (!alive) co_return false;
  if (!ok) {
    // Set for every direct failure, including those decided before dialing. A missing host or port
    // leaves its place in the text blank.
    lastError_ = QStringLiteral("daemon unreachable at ") + directHost_.value_or(QString()) + u':' +
                 (directPort_ ? QString::number(*directPort_) : QString());
  }
  co_return ok;
}

// Tries the direct address. A missing host, port, secret or identity check ends it before any
// network work.
QCoro::Task<bool> DaemonTileController::_connectDirect() {
  const AliveToken alive = alive_.token();
  if (!directHost_ || directHost_->isEmpty() || !directPort_) co_return false;
  // The shared secret is deployment-wide: it goes only to a host that proved, by the
  // signed identity probe, that it is this machine's daemon.
  if (!direct_.sharedSecret || direct_.sharedSecret->isEmpty() || !direct_.verifyIdentity) co_return false;
  // Copies held across the suspension, so the dial below uses the very host and port that were
  // given to the probe.
  const QString host = *directHost_;
  const int port = *directPort_;
  auto verify = direct_.verifyIdentity(host, port);
  const bool verified = co_await std::move(verify);
  if (!alive || disposed_ || !verified) co_return false;
  const QString secret = *direct_.sharedSecret;
  const QString url = QStringLiteral("ws://") + host + u':' + QString::number(port) + u'/';
  std::function<bool()> isCurrent = [this, alive] { return alive && !disposed_; };
  auto connect = client_->connectViaDirectWebSocket(secret, url, kDirectConnectTimeout, std::move(isCurrent),
                                                    DaemonIdentity::verified);
  const bool ok = co_await std::move(connect);
  co_return ok;
}

// Arms a single timer; a second failure while it runs neither restarts it nor advances the
// backoff.
void DaemonTileController::_scheduleRetry() {
  if (disposed_ || retryTimer_.isActive()) return;
  if (state_ == DaemonTileState::attached || state_ == DaemonTileState::connecting) return;
  const Millis wait = tileRetryDelay(retryIndex_);
  // Raised before logging, so the first retry is logged as "#1 in 2s".
  ++retryIndex_;
  _console(QStringLiteral("retry #") + QString::number(retryIndex_) + QStringLiteral(" in ") +
           QString::number(wait.count() / 1000) + QStringLiteral("s pane=") + paneId_ + QStringLiteral(" reason=") +
           lastError_.value_or(QString()));
  const AliveToken alive = alive_.token();
  retryTimer_.start(wait, [this, alive] {
    if (!alive || disposed_) return;
    // Checked again because a connect started from elsewhere during the wait does not stop this
    // timer.
    if (state_ == DaemonTileState::attached || state_ == DaemonTileState::connecting) return;
    // The size and hot flag are read when the timer fires, so a resize made during the wait is
    // used. The lambda takes them as parameters for the same lifetime reason as in _connect, and
    // an exception from the retry is swallowed.
    spawn(ignoringFailure([](DaemonTileController* self, int cols, bool hot, int rows) -> QCoro::Task<void> {
            co_await self->connectAndAttach(cols, hot, rows);
          }(this, cols_, hot_, rows_)),
          "tile retry");
  });
}

// Stores the wanted size and, when attached, sends it. A hot tile asks for the geometry and waits
// for the verdict in _handleResizeResult; a cold one just reports its size.
void DaemonTileController::resize(int cols, int rows, bool hot, bool force) {
  if (disposed_) return;
  const bool hotChanged = hot != hot_;
  cols_ = cols;
  rows_ = rows;
  // Before the attach the values are merely remembered; connectAndAttach sends them once attached.
  if (state_ != DaemonTileState::attached) {
    hot_ = hot;
    return;
  }
  const std::pair<int, int> size{cols, rows};
  // With 80x24 already sent, another 80x24 is dropped unless force is set or the hot flag flips.
  if (!force && !hotChanged && lastSentSize_ == size) return;
  hot_ = hot;
  lastSentSize_ = size;
  if (hot) {
    const qint64 generation = connectGeneration_;
    _setPhase(WallGeometryPhase::asserting);
    const AliveToken alive = alive_.token();
    auto run = [](DaemonTileController* self, AliveToken token, qint64 gen, int c, int r,
                  bool forced) -> QCoro::Task<void> {
      std::optional<QString> pane = self->paneId_;
      DaemonClient::ResizeOptions options;
      auto request = self->client_->resizeViewport(c, r, forced, std::move(pane), std::move(options));
      const DaemonViewportResizeResult result = co_await std::move(request);
      // The controller may have been destroyed during the request, so self must not be touched
      // before this test.
      if (!token) co_return;
      self->_handleResizeResult(gen, c, r, result);
    };
    spawn(run(this, alive, generation, cols, rows, force), "tile hot resize");
  } else {
    _setPhase(WallGeometryPhase::connecting);
    client_->resize(cols, rows);
    // A cold tile asks for no geometry, so it cannot be following another owner's.
    if (following_) {
      following_ = false;
      followingOwner_.reset();
      notifyListeners();
    }
  }
  if (hotChanged) {
    _console(QStringLiteral("hot-swap to=") + tileBool(hot) + QStringLiteral(" dims=") + tileDims(cols, rows));
  }
}

void DaemonTileController::_handleResizeResult(qint64 generation, int cols, int rows,
                                               const DaemonViewportResizeResult& result) {
  // Drops answers that no longer match the wish: if 80x24 was asked and then 120x40, the reply for
  // 80x24 finds cols_ at 120 and is ignored.
  if (disposed_ || generation != connectGeneration_ || cols != cols_ || rows != rows_) return;
  // Following is a refusal with this one reason; other refusals are logged below and clear the
  // following state.
  const bool nowFollowing = !result.applied && result.reason == QStringLiteral("following");
  std::optional<QString> owner;
  // The user name wins when it is not empty, otherwise the device id, which may itself be absent.
  if (result.ownerUsername && !result.ownerUsername->isEmpty()) {
    owner = result.ownerUsername;
  } else {
    owner = result.ownerDeviceId;
  }
  Json ctx{{"paneId", paneId_.toStdString()},
           {"connectionId", connectionId_.toStdString()},
           {"asked", tileDims(cols, rows).toStdString()},
           {"actual", (QString::number(result.actualCols.value_or(0)) + u'x' +
                       QString::number(result.actualRows.value_or(0)))
                          .toStdString()}};
  if (result.reason) ctx["reason"] = result.reason->toStdString();
  ctx["following"] = nowFollowing;
  Telemetry::instance().info(QStringLiteral("wall.geometry"),
                             result.applied ? QStringLiteral("applied") : QStringLiteral("refused"), ctx);
  if (result.applied) {
    _setPhase(WallGeometryPhase::applied);
  } else if (!nowFollowing) {
    _console(QStringLiteral("geometry refused pane=") + paneId_ + QStringLiteral(" dims=") + tileDims(cols, rows) +
             QStringLiteral(" reason=") + result.reason.value_or(QString()));
  }
  const std::optional<QString> nextOwner = nowFollowing ? owner : std::nullopt;
  // An owner counts only while following, so repeated equal replies do not notify listeners again.
  if (nowFollowing == following_ && nextOwner == followingOwner_) return;
  following_ = nowFollowing;
  followingOwner_ = nextOwner;
  notifyListeners();
}

void DaemonTileController::scrollViewport(int rowDelta) {
  if (disposed_ || state_ != DaemonTileState::attached || rowDelta == 0) return;
  // Added in 64 bits so a large delta cannot overflow int before the clamp. From offset 5 a delta
  // of -10 gives -5, clamped to 0; a further scroll down from 0 changes nothing and sends nothing.
  const qint64 wanted = static_cast<qint64>(scrollOffset_) + rowDelta;
  const int next = static_cast<int>(std::clamp<qint64>(wanted, 0, kTileMaxScrollOffset));
  if (next == scrollOffset_) return;
  scrollOffset_ = next;
  // The client receives the absolute offset, not the delta.
  client_->syncViewportScroll(paneId_, next);
}

// Input outside the attached state is dropped, not queued. The counter carries on across
// reconnects, so later input from this controller gets a new delivery id.
void DaemonTileController::sendInput(const QString& bytes) {
  if (disposed_ || state_ != DaemonTileState::attached) return;
  ++deliveryCounter_;
  const QString deliveryId = QStringLiteral("tile:") + connectionId_ + u':' + paneId_ + u':' + client_->viewportId() +
                             u':' + QString::number(deliveryCounter_);
  client_->sendInput(bytes, deliveryId, paneId_);
}

QCoro::Task<void> DaemonTileController::dispose() {
  if (disposed_) co_return;
  const AliveToken alive = alive_.token();
  // Decided before teardown: a lease is released only for a hot tile that is still attached.
  const bool releaseLease = hot_ && state_ == DaemonTileState::attached;
  // Set before the first suspension, so a second dispose returns at once and pending connects,
  // retries and resize replies stop at their checks.
  disposed_ = true;
  retryTimer_.stop();
  contentSub_.cancel();
  // Cleared before the disconnect below, so closing on purpose does not call back into the
  // controller.
  client_->setOnDisconnect({});
  client_->setOnServerError({});
  if (releaseLease) {
    std::optional<QString> pane = paneId_;
    QString reason = QStringLiteral("tile-closed");
    DaemonClient::ReleaseOptions options;
    // One attempt with a time limit, so an unresponsive daemon does not hold up closing; a failure
    // is swallowed and the disconnect still follows.
    options.attempts = 1;
    options.timeout = kReleaseTimeout;
    try {
      auto release = client_->releaseViewport(std::move(pane), std::move(reason), std::move(options));
      co_await std::move(release);
    } catch (...) {
    }
    if (!alive) co_return;
  }
  co_await client_->disconnect();
  if (!alive) co_return;
  client_->dispose();
}

// ---- The route connector of tiles ----

namespace {

// Shared by the connector and its coroutines, since the same connector is called again on each
// retry.
struct TileConnectorInputs {
  DaemonTileRouteDeps deps;
  Connection connection;
};

// The client is a raw pointer, so the caller must keep it alive until this finishes; _connect does
// so through its shared pointer.
QCoro::Task<bool> runTileRouteConnect(std::shared_ptr<TileConnectorInputs> in, DaemonClient* client,
                                      std::function<bool()> isCurrent) {
  std::shared_ptr<DaemonRoutePlanner> planner = in->deps.planner();
  const Connection connection = in->connection;
  // Read when the connect runs, not when the tile waited for its turn.
  auto connectOver = [in, client, connection, isCurrent](DaemonRoutePlan plan)
      -> QCoro::Task<DaemonRouteConnectionResult> {
    const std::optional<QString> workspaceId = in->deps.workspaceId();
    const AuthState auth = in->deps.auth().state();
    const std::optional<QString> accessToken =
        auth.hasAccessToken() ? std::optional<QString>(auth.token()) : std::nullopt;
    // Obtains a capability token for one attempt's target and route. A refusal or a failed issue
    // is thrown, as the return type has no room for an error.
    DaemonRouteConnectionManager::TokenFor tokenFor =
        [in, workspaceId](const DaemonRouteAttempt& attempt) -> QCoro::Task<QString> {
      // The capability request carries the account bearer; it goes only where a token may travel.
      const QString hubBase = hubHttpBase(in->deps.hubUrl());
      if (!mayCarryToken(QUrl(hubBase))) {
        throw std::runtime_error("daemon capability refused: hub address not encrypted");
      }
      const QString target = attempt.daemonTarget;
      const QString route = attempt.routeName();
      auto issue = in->deps.auth().issueDaemonCapability(target, route, workspaceId);
      const AuthResult<DaemonCapabilityResult> issued = co_await std::move(issue);
      if (!issued) throw std::runtime_error(issued.error().toString().toStdString());
      QString token = issued.value().token;
      co_return token;
    };
    // Applied here so that the connection's own policy governs any plan passed in, whether freshly
    // built or handed over by the plan turn.
    plan.policy = connection.daemonRoutePolicy;
    DaemonRouteConnectionManager manager(*client);
    auto connect = manager.connect(std::move(plan), accessToken, connection.id, isCurrent, std::move(tokenFor),
                                   workspaceId);
    DaemonRouteConnectionResult result = co_await std::move(connect);
    co_return result;
  };
  PlanTurnSteps steps;
  steps.isCurrent = isCurrent;
  steps.connectOver = connectOver;
  // Builds a plan and connects over it. A plan with nothing to attempt, or a tile that closed
  // during planning, ends in a default result without dialing.
  steps.planAndConnect = [planner, connection, isCurrent, connectOver]() -> QCoro::Task<DaemonRouteConnectionResult> {
    auto build = planner->buildPlan(connection, Millis(2'000), Millis(4'000));
    const DaemonResolvedRoutePlan resolved = co_await std::move(build);
    if (!resolved.plan.canAttempt()) co_return DaemonRouteConnectionResult{};
    if (isCurrent && !isCurrent()) co_return DaemonRouteConnectionResult{};
    auto connect = connectOver(resolved.plan);
    DaemonRouteConnectionResult result = co_await std::move(connect);
    co_return result;
  };
  // The turn is keyed by the connection, and the steps let it either connect over a plan it
  // already has or build a new one.
  auto turn = connectInPlanTurn(planner->planTurns(), planner->planTurnKeyFor(connection), std::move(steps));
  const PlanTurnResult result = co_await std::move(turn);
  co_return result.connected();
}

}  // namespace

// Keeps its own copy of the connection, so later changes to the caller's object do not reach this
// connector. The returned lambda is no coroutine itself; it passes the shared inputs on as a
// parameter, which the coroutine then owns.
DaemonTileRouteConnector buildDaemonTileConnector(DaemonTileRouteDeps deps, const Connection& connection) {
  auto in = std::make_shared<TileConnectorInputs>(TileConnectorInputs{std::move(deps), connection});
  return [in](DaemonClient& client, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
    return runTileRouteConnect(in, &client, std::move(isCurrent));
  };
}

}  // namespace wendrake
