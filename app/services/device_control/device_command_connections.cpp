// Connection resolution and the connection commands: list, create or update, and
// the hub address override.
#include <stdexcept>

#include <QDateTime>

#include "app/models/connections_state.h"
#include "app/models/daemon_route_policy.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/session/session_service.h"

namespace wendrake {

namespace {

// The policy whose stored name equals `text` exactly; member names do not count.
std::optional<DaemonRoutePolicy> parseDaemonRoutePolicyName(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  for (DaemonRoutePolicy p : {DaemonRoutePolicy::autoRoute, DaemonRoutePolicy::webRtcWithHubFallback,
                              DaemonRoutePolicy::directWithHubFallback, DaemonRoutePolicy::directOnly,
                              DaemonRoutePolicy::hubProxyOnly}) {
    if (daemonRoutePolicyValue(p) == *text) return p;
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<void> DeviceCommandRunner::_waitForConnections() {
  co_await _waitWhile([this] { return holders_.connections().isLoading; });
}

QCoro::Task<bool> DeviceCommandRunner::_waitWhile(std::function<bool()> busy) {
  for (int i = 0; i < kConnectionsChecks; ++i) {
    if (!busy()) co_return true;
    if (!co_await _pause(kConnectionsPoll)) co_return false;
  }
  co_return false;
}

QCoro::Task<Connection> DeviceCommandRunner::_resolveConnection(Json args) {
  co_await _waitForConnections();
  const std::optional<QString> name = _stringArg(args, {"connectionId", "connection", "server", "host"});
  if (name && !name->isEmpty()) {
    if (std::optional<Connection> byId = holders_.connectionById(*name)) co_return *byId;
    if (std::optional<Connection> byName = holders_.connectionByDeepLinkIdOrName(*name)) co_return *byName;
    for (const Connection& each : holders_.connections().connections) {
      if (each.directDaemonHost() == std::optional<QString>(*name)) co_return each;
    }
    throw std::runtime_error(("connection not found: " + *name).toStdString());
  }
  const std::optional<QString> current = holders_.sessionService().state().connectionId;
  if (current) {
    if (std::optional<Connection> found = holders_.connectionById(*current)) co_return *found;
  }
  throw std::runtime_error("connection is required");
}

Json DeviceCommandRunner::_connectionJson(const Connection& c) {
  Json out = Json::object();
  out["id"] = c.id.toStdString();
  out["name"] = c.name.toStdString();
  out["daemonPort"] = c.daemonPort ? Json(*c.daemonPort) : Json(nullptr);
  out["daemonId"] = json::textOrNull(c.daemonId);
  out["hubNodeName"] = json::textOrNull(c.hubNodeName);
  out["deepLinkId"] = json::textOrNull(c.deepLinkId);
  out["daemonRoutePolicy"] = daemonRoutePolicyValue(c.daemonRoutePolicy).toStdString();
  return out;
}

QCoro::Task<Json> DeviceCommandRunner::_connections(Json) {
  co_await _waitForConnections();
  Json list = Json::array();
  for (const Connection& c : holders_.connections().connections) list.push_back(_connectionJson(c));
  co_return _ok(Json{{"connections", std::move(list)}});
}

QCoro::Task<Json> DeviceCommandRunner::_upsertConnection(Json args) {
  co_await _waitForConnections();
  const std::optional<QString> id = _stringArg(args, {"id", "connectionId"});
  const std::optional<QString> name = _stringArg(args, {"name", "connection"});
  if (!id || id->isEmpty()) co_return _err(QStringLiteral("missing_id"), QStringLiteral("upsertConnection requires id"));
  if (!name || name->isEmpty())
    co_return _err(QStringLiteral("missing_name"), QStringLiteral("upsertConnection requires name"));
  std::optional<Connection> existing = holders_.connectionById(*id);
  if (!existing) existing = holders_.connectionByDeepLinkIdOrName(*name);

  Connection next;
  next.id = existing ? existing->id : *id;
  next.name = *name;
  next.createdAt = existing ? existing->createdAt : QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis());
  next.lastConnectedAt = existing ? existing->lastConnectedAt : std::nullopt;
  auto text = [&](Keys keys, std::optional<QString> Connection::*field) {
    if (std::optional<QString> given = _stringArg(args, keys)) return std::optional<QString>(given);
    return existing ? (*existing).*field : std::nullopt;
  };
  next.deepLinkId = text({"deepLinkId", "deep-link-id"}, &Connection::deepLinkId);
  next.directDaemonWsUrl = text({"directDaemonWsUrl", "direct-daemon-ws-url"}, &Connection::directDaemonWsUrl);
  next.hubNodeName = text({"hubNodeName", "hub-node-name"}, &Connection::hubNodeName);
  next.daemonId = text({"daemonId", "daemon-id"}, &Connection::daemonId);
  if (std::optional<qint64> port = _intArg(args, {"daemonPort", "daemon-port"})) {
    next.daemonPort = port;
  } else {
    next.daemonPort = existing ? existing->daemonPort : std::nullopt;
  }
  const std::optional<DaemonRoutePolicy> policy =
      parseDaemonRoutePolicyName(_stringArg(args, {"daemonRoutePolicy", "daemon-route-policy"}));
  next.daemonRoutePolicy = policy ? *policy : existing ? existing->daemonRoutePolicy : DaemonRoutePolicy::directWithHubFallback;

  const std::optional<QString> failed = co_await holders_.storeConnection(next, existing.has_value());
  if (failed) throw std::runtime_error(failed->toStdString());
  co_return _ok(Json{{"created", !existing.has_value()}, {"connection", _connectionJson(next)}});
}

QCoro::Task<Json> DeviceCommandRunner::_setHubUrlOverride(Json args) {
  const AliveToken alive = alive_.token();
  const std::optional<QString> url = _stringArg(args, {"url", "hubUrl", "hub-url"});
  const std::optional<QString> refused = co_await holders_.setHubUrlOverride(url);
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  // A refused address (a plain ws:// address for another machine) changes nothing.
  if (refused) throw std::runtime_error(refused->toStdString());
  holders_.resetHubUrl();
  (void)co_await holders_.auth().logout();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  holders_.resetAuth();
  co_return _ok(Json{{"hubUrlOverride", json::textOrNull(url)}});
}

}  // namespace wendrake
