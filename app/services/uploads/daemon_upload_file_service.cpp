#include "app/services/uploads/daemon_upload_file_service.h"

#include <map>
#include <stdexcept>

#include "app/models/connection.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_protocol_channel.h"
#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/route/daemon_route_planner.h"
#include "app/services/route/route_throughput_recorder.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/completer.h"
#include "runtime/core/log.h"

namespace wendrake {

struct DaemonUploadHandleState {
  QString connectionId;
  QString dedicatedId;
  DaemonUploadConnector connector;
  std::shared_ptr<DaemonClient> client;
  std::shared_ptr<Completer<bool>> inFlight;
  bool disposed = false;
  bool connected = false;
  int closeCount = 0;

  void close() {
    ++closeCount;
    client->dispose();
  }
};

namespace {

QCoro::Task<bool> connectDedicated(std::shared_ptr<DaemonUploadHandleState> s) {
  if (s->disposed) co_return false;
  if (s->client->state() == DaemonConnectionState::authenticated) co_return true;
  if (s->inFlight) {
    Future<bool> shared = s->inFlight->future();
    co_return co_await shared;
  }
  auto done = std::make_shared<Completer<bool>>();
  s->inFlight = done;
  bool ok = false;
  if (s->connector) {
    std::weak_ptr<DaemonUploadHandleState> weak = s;
    std::function<bool()> isCurrent = [weak] {
      auto state = weak.lock();
      return state && !state->disposed;
    };
    try {
      auto call1 = s->connector(*s->client, s->connectionId, isCurrent);
      ok = co_await std::move(call1);
    } catch (...) {
      ok = false;  // the file operation waiting on it fails through its own time-out
    }
  }
  s->inFlight.reset();
  // Disposed meanwhile: the client is released now that the connect has settled.
  if (s->disposed) {
    s->close();
    ok = false;
  }
  s->connected = ok;
  done->complete(ok);
  co_return ok;
}

}  // namespace

DaemonUploadFileServiceHandle::DaemonUploadFileServiceHandle(QString connectionId, DaemonUploadConnector connector,
                                                             DaemonUploadThroughput onThroughput)
    : state_(std::make_shared<DaemonUploadHandleState>()) {
  state_->connectionId = std::move(connectionId);
  state_->dedicatedId = state_->connectionId + QStringLiteral(":file-upload:") + QString::number(Clock::current().wallMillis());
  state_->connector = std::move(connector);
  state_->client = std::make_shared<DaemonClient>();
  state_->client->setConnectionId(state_->dedicatedId);
  std::shared_ptr<DaemonUploadHandleState> s = state_;
  DaemonFileService::ChunkThroughput throughput;
  if (onThroughput) {
    const QString id = state_->dedicatedId;
    throughput = [onThroughput, id](const QString& route, qint64 bytes, qint64 ms) { onThroughput(id, route, bytes, ms); };
  }
  service_ = std::make_shared<DaemonFileService>(state_->client, [s] { return connectDedicated(s); }, throughput);
}

DaemonUploadFileServiceHandle::~DaemonUploadFileServiceHandle() { dispose(); }

const QString& DaemonUploadFileServiceHandle::connectionId() const { return state_->connectionId; }
const QString& DaemonUploadFileServiceHandle::dedicatedId() const { return state_->dedicatedId; }
std::optional<QString> DaemonUploadFileServiceHandle::routeName() const {
  if (!state_->client || state_->disposed) return std::nullopt;
  return state_->client->routeName();
}
bool DaemonUploadFileServiceHandle::connected() const { return state_->connected && !state_->disposed; }
bool DaemonUploadFileServiceHandle::disposed() const { return state_->disposed; }
int DaemonUploadFileServiceHandle::closeCount() const { return state_->closeCount; }

QCoro::Task<std::shared_ptr<DaemonClient>> DaemonUploadFileServiceHandle::client() {
  std::shared_ptr<DaemonUploadHandleState> s = state_;
  auto call2 = connectDedicated(s);
  const bool ok = co_await std::move(call2);
  co_return ok && !s->disposed ? s->client : std::shared_ptr<DaemonClient>();
}

void DaemonUploadFileServiceHandle::dispose() {
  if (state_->disposed) return;
  state_->disposed = true;
  if (!state_->inFlight) state_->close();
}

DaemonUploadFileServiceFactory::DaemonUploadFileServiceFactory(std::function<bool(const QString&)> knownConnection,
                                                               DaemonUploadConnector connector,
                                                               DaemonUploadThroughput onThroughput)
    : knownConnection_(std::move(knownConnection)), connector_(std::move(connector)), onThroughput_(std::move(onThroughput)) {}

std::shared_ptr<DaemonUploadFileServiceHandle> DaemonUploadFileServiceFactory::create(const QString& connectionId) const {
  if (connectionId.trimmed().isEmpty() || (knownConnection_ && !knownConnection_(connectionId)))
    throw std::runtime_error("Connection not found: " + connectionId.toStdString());
  return std::make_shared<DaemonUploadFileServiceHandle>(connectionId, connector_, onThroughput_);
}

namespace {

const QString kFileRouteSource = QStringLiteral("file.daemon_route");

void routeLine(TelemetryLevel level, const QString& event, const Json& ctx) {
  Telemetry::instance().log(level, kFileRouteSource, event, ctx);
  PhoneDiagnosticLog::instance().add(kFileRouteSource, event, ctx);
}

// The daemon target each dedicated client's last plan named, by dedicated id.
using TargetBook = std::map<QString, QString>;

QCoro::Task<bool> connectOverRoutePlan(std::shared_ptr<const DaemonUploadRouteDeps> c, std::shared_ptr<TargetBook> targets, DaemonClient& client,
                                       QString connectionId, std::function<bool()> isCurrent) {
  if (!isCurrent()) co_return false;
  auto call3 = c->auth().ensureFreshForHub();
  co_await std::move(call3);
  if (!isCurrent()) co_return false;
  const std::optional<Connection> connection = c->connectionById(connectionId);
  std::shared_ptr<DaemonRoutePlanner> planner = c->planner();
  if (!connection || !planner) co_return false;
  const QString dedicatedId = client.connectionId().value_or(connectionId);
  if (const std::optional<QString> clientId = c->clientId(); clientId && !clientId->isEmpty()) client.setClientId(*clientId);

  DaemonRoutePlanOptions options;
  options.hubMaxAttempts = 3;
  options.waitForTopology = connection->daemonRoutePolicy != DaemonRoutePolicy::hubProxyOnly;
  auto call4 = planner->buildPlan(*connection, Millis(3000), Millis(20000), options);
  const DaemonResolvedRoutePlan resolved = co_await std::move(call4);
  const QString target = resolved.target;
  (*targets)[dedicatedId] = target;

  NetworkMonitor* network = c->networkMonitor();
  const QString signature = network ? network->signature().value_or(QString()) : QString();
  const qint64 now = Clock::current().wallMillis();
  std::shared_ptr<RouteThroughputRecorder> recorder = c->throughput();
  DaemonRoutePlan plan = resolved.plan;
  Json planCtx = Json::object();
  planCtx["conn_id"] = dedicatedId.toStdString();
  planCtx["base_conn_id"] = connectionId.toStdString();
  planCtx["policy"] = daemonRoutePolicyValue(connection->daemonRoutePolicy).toStdString();
  if (std::optional<DaemonRoutePlan> ordered =
          recorder ? orderedByThroughput(plan, recorder->store(), signature, now, target) : std::nullopt) {
    plan = std::move(*ordered);
    planCtx["throughput_ordered"] = plan.routeSummary().toStdString();
    planCtx["net_sig"] = signature.toStdString();
  }
  // Held by name: a range over items() of a temporary would read it after it died.
  const Json fields = resolved.contextFields();
  for (const auto& [key, value] : fields.items()) planCtx[key] = value;
  routeLine(TelemetryLevel::info, QStringLiteral("plan"), planCtx);
  if (!plan.canAttempt()) {
    Json blocked = planCtx;
    blocked["error"] = plan.error.value_or(QStringLiteral("No daemon route is configured")).toStdString();
    routeLine(TelemetryLevel::warn, QStringLiteral("blocked"), blocked);
    co_return false;
  }

  const AuthState auth = c->auth().state();
  const std::optional<QString> accessToken = auth.hasAccessToken() ? std::optional<QString>(auth.token()) : std::nullopt;
  const std::optional<QString> workspaceId = c->workspaceId();
  DaemonRouteConnectionManager::TokenFor tokenFor = c->tokenFor(workspaceId);
  DaemonRouteConnectionManager manager(client);
  const auto onConnected = [dedicatedId, target](DaemonClientProtocolChannel& channel, const DaemonRouteAttempt& attempt) {
    const QString route = attempt.routeName();
    channel.onServerError([dedicatedId, target, route](const QString& message) {
      consoleLog(u"DaemonUploadFileService", QStringLiteral("server error ") + route + u' ' + target + QStringLiteral(": ") + message,
                 LogLevel::warn);
      PhoneDiagnosticLog::instance().add(kFileRouteSource, QStringLiteral("server_error"),
                                         Json{{"conn_id", dedicatedId.toStdString()}, {"target", target.toStdString()},
                                              {"route", route.toStdString()}, {"error", message.toStdString()}});
    });
  };
  auto call5 = manager.connect(plan, accessToken, dedicatedId, isCurrent, tokenFor, workspaceId, onConnected);
  const DaemonRouteConnectionResult result =
      co_await std::move(call5);
  if (!isCurrent()) {
    auto call6 = client.disconnect();
    co_await std::move(call6);
    co_return false;
  }
  if (result.connected()) {
    const std::optional<DaemonRouteAttempt> attempt = result.successfulAttempt();
    routeLine(TelemetryLevel::info, QStringLiteral("connected"),
              Json{{"conn_id", dedicatedId.toStdString()},
                   {"base_conn_id", connectionId.toStdString()},
                   {"target", target.toStdString()},
                   {"route", attempt ? attempt->routeName().toStdString() : std::string()},
                   {"transport_target", client.transportSnapshot().target.value_or(QString()).toStdString()},
                   {"summary", plan.routeSummary().toStdString()}});
    co_return true;
  }
  Json attempts = Json::array();
  for (const DaemonRouteAttemptOutcome& outcome : result.execution.attempts) {
    Json one{{"route", outcome.attempt.routeName().toStdString()}, {"success", outcome.succeeded}};
    if (outcome.error) one["error"] = outcome.error->toStdString();
    attempts.push_back(std::move(one));
  }
  routeLine(TelemetryLevel::warn, QStringLiteral("failed"),
            Json{{"conn_id", dedicatedId.toStdString()}, {"base_conn_id", connectionId.toStdString()},
                 {"target", target.toStdString()}, {"summary", plan.routeSummary().toStdString()}, {"attempts", attempts}});
  co_return false;
}

}  // namespace

DaemonUploadRouting routePlanUploadRouting(DaemonUploadRouteDeps deps) {
  auto c = std::make_shared<const DaemonUploadRouteDeps>(std::move(deps));
  auto targets = std::make_shared<TargetBook>();
  DaemonUploadRouting routing;
  routing.connector = [c, targets](DaemonClient& client, QString connectionId, std::function<bool()> isCurrent) {
    return connectOverRoutePlan(c, targets, client, std::move(connectionId), std::move(isCurrent));
  };
  routing.onThroughput = [c, targets](const QString& dedicatedId, const QString& route, qint64 bytes, qint64 ms) {
    const auto target = targets->find(dedicatedId);
    if (target == targets->end()) return;  // no plan built yet: nothing to attribute the window to
    NetworkMonitor* network = c->networkMonitor();
    c->throughput()->record(bytes, ms, network ? network->signature().value_or(QString()) : QString(), Clock::current().wallMillis(), route,
                 target->second);
  };
  return routing;
}

}  // namespace wendrake
