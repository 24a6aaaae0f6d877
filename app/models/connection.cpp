#include "app/models/connection.h"

#include <QUrl>

#include "app/models/iso_date_time.h"

namespace wendrake {

namespace {

Json optionalTextJson(const std::optional<QString>& text) { return text ? Json(json::toStd(*text)) : Json(nullptr); }

}  // namespace

RecordResult<Connection> Connection::fromJson(const Json& json) {
  RecordReader r(json);
  auto date = [&r](std::string_view key, const QString& text) {
    return r.parsed(key, text, "date-time", parseIso8601).value_or(QDateTime());
  };
  Connection c;
  c.id = r.requiredText("id");
  c.name = r.requiredText("name");
  const QString created = r.requiredText("createdAt");
  c.createdAt = date("createdAt", created);
  if (auto last = r.optionalText("lastConnectedAt")) c.lastConnectedAt = date("lastConnectedAt", *last);
  c.deepLinkId = r.optionalText("deepLinkId");
  c.daemonPort = r.optionalInteger("daemonPort");
  c.directDaemonWsUrl = r.optionalText("directDaemonWsUrl");
  const Json* policy = r.present("daemonRoutePolicy");
  c.daemonRoutePolicy = daemonRoutePolicyFromValue(policy ? json::asQString(*policy) : std::nullopt);
  c.hubNodeName = r.optionalText("hubNodeName");
  c.daemonId = r.optionalText("daemonId");
  return r.finish(std::move(c));
}

Json Connection::toJson() const {
  Json out = Json::object();
  out["id"] = json::toStd(id);
  out["name"] = json::toStd(name);
  out["createdAt"] = json::toStd(toIso8601(createdAt));
  out["lastConnectedAt"] = lastConnectedAt ? Json(json::toStd(toIso8601(*lastConnectedAt))) : Json(nullptr);
  out["deepLinkId"] = optionalTextJson(deepLinkId);
  out["daemonPort"] = daemonPort ? Json(*daemonPort) : Json(nullptr);
  out["directDaemonWsUrl"] = optionalTextJson(directDaemonWsUrl);
  out["daemonRoutePolicy"] = json::toStd(daemonRoutePolicyValue(daemonRoutePolicy));
  out["hubNodeName"] = optionalTextJson(hubNodeName);
  out["daemonId"] = optionalTextJson(daemonId);
  return out;
}

std::optional<QString> urlHost(const QString& url) {
  if (url.isEmpty()) return std::nullopt;
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
  return parsed.host();
}

std::optional<QString> Connection::directDaemonHost() const {
  return directDaemonWsUrl ? urlHost(*directDaemonWsUrl) : std::nullopt;
}

std::optional<QString> Connection::nodeKey() const {
  if (hubNodeName) return hubNodeName;
  if (auto host = directDaemonHost()) return host;
  return daemonId;
}

QStringList Connection::machineAliases() const {
  QStringList out;
  for (const auto& alias : {daemonId, hubNodeName, deepLinkId, std::optional<QString>(name), std::optional<QString>(id)}) {
    if (!alias) continue;
    const QString t = alias->trimmed();
    if (!t.isEmpty()) out.push_back(t);
  }
  return out;
}

}  // namespace wendrake
