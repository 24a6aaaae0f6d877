#include "app/services/uploads/daemon_upload_file_service.h"

#include <stdexcept>

#include "app/models/connection.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/route/daemon_route_planner.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/async/completer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

DaemonUploadFileServiceHandle::DaemonUploadFileServiceHandle(QString connectionId, DaemonUploadConnector connector)
    : connectionId_(std::move(connectionId)), connector_(std::move(connector)) {}

DaemonUploadFileServiceHandle::~DaemonUploadFileServiceHandle() { dispose(); }

QCoro::Task<std::shared_ptr<DaemonClient>> DaemonUploadFileServiceHandle::client() {
  if (disposed_) co_return std::shared_ptr<DaemonClient>();
  if (!connectStarted_) {
    connectStarted_ = true;
    client_ = std::make_shared<DaemonClient>();
    client_->setConnectionId(connectionId_);
    if (connector_) {
      std::shared_ptr<bool> alive = alive_;
      std::shared_ptr<DaemonClient> client = client_;
      std::function<bool()> isCurrent = [alive] { return *alive; };
      QString id = connectionId_;
      auto connecting = connector_(*client, id, isCurrent);
      const bool ok = co_await std::move(connecting);
      if (!*alive) co_return std::shared_ptr<DaemonClient>();
      connected_ = ok;
    }
  }
  co_return connected_ && !disposed_ ? client_ : std::shared_ptr<DaemonClient>();
}

void DaemonUploadFileServiceHandle::dispose() {
  if (disposed_) return;
  disposed_ = true;
  *alive_ = false;
  if (!client_) return;
  ++closeCount_;
  client_->dispose();
}

DaemonUploadFileServiceFactory::DaemonUploadFileServiceFactory(std::function<bool(const QString&)> knownConnection,
                                                               DaemonUploadConnector connector)
    : knownConnection_(std::move(knownConnection)), connector_(std::move(connector)) {}

std::shared_ptr<DaemonUploadFileServiceHandle> DaemonUploadFileServiceFactory::create(
    const QString& connectionId) const {
  if (connectionId.trimmed().isEmpty() || (knownConnection_ && !knownConnection_(connectionId)))
    throw std::runtime_error("unknown connection " + connectionId.toStdString());
  return std::make_shared<DaemonUploadFileServiceHandle>(connectionId, connector_);
}

namespace {

QCoro::Task<bool> uploadConnectOverRoutePlan(ProviderContainer* c, DaemonClient& client, QString connectionId,
                                             std::function<bool()> isCurrent) {
  const std::optional<Connection> connection = c->read(connectionsProvider).getById(connectionId);
  if (!connection) co_return false;
  std::shared_ptr<DaemonRoutePlanner> planner = c->read(daemonRoutePlannerProvider);
  if (!planner) co_return false;
  DaemonRoutePlanOptions options;
  auto planning = planner->buildPlan(*connection, Millis(5000), Millis(10000), options);
  const DaemonResolvedRoutePlan resolved = co_await std::move(planning);
  if (!isCurrent() || !resolved.plan.canAttempt()) co_return false;
  const AuthState auth = c->state(authProvider);
  const std::optional<QString> accessToken =
      auth.hasAccessToken() ? std::optional<QString>(auth.token()) : std::nullopt;
  const std::optional<QString> workspaceId = c->read(hubProvider).seams().workspaceId();
  SessionServiceNotifier* session = &c->read(sessionServiceProvider);
  DaemonRouteConnectionManager::TokenFor tokenFor = [session,
                                                     workspaceId](const DaemonRouteAttempt& attempt) -> QCoro::Task<QString> {
    const QString target = attempt.daemonTarget;
    const QString label = attempt.routeName();
    QString token = co_await session->members().daemonAuthTokenForRoute(target, label, workspaceId);
    co_return token;
  };
  DaemonRouteConnectionManager manager(client);
  DaemonRoutePlan plan = resolved.plan;
  auto connecting = manager.connect(plan, accessToken, connectionId, isCurrent, tokenFor, workspaceId);
  const DaemonRouteConnectionResult result = co_await std::move(connecting);
  co_return result.connected() && isCurrent();
}

}  // namespace

DaemonUploadConnector routePlanUploadConnector(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return [c](DaemonClient& client, QString connectionId, std::function<bool()> isCurrent) {
    return uploadConnectOverRoutePlan(c, client, std::move(connectionId), std::move(isCurrent));
  };
}

}  // namespace wendrake
