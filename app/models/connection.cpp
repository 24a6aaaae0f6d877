#include "app/models/connection.h"

#include <QUrl>

#include "app/models/iso_date_time.h"

namespace wendrake {

namespace {

class Reader {
 public:
  explicit Reader(const Json& object) : object_(object) {}

  std::optional<JsonReadError> error;

  QString requiredText(std::string_view key) {
    const Json* v = json::member(object_, key);
    if (!v || !v->is_string()) {
      setError(JsonReadError::type(QStringLiteral("\"%1\" must be text").arg(name(key))));
      return {};
    }
    return json::asQString(*v).value_or(QString());
  }

  std::optional<QString> optionalText(std::string_view key) {
    const Json* v = json::member(object_, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
      setError(JsonReadError::type(QStringLiteral("\"%1\" must be text or null").arg(name(key))));
      return std::nullopt;
    }
    return json::asQString(*v);
  }

  std::optional<qint64> optionalInt(std::string_view key) {
    const Json* v = json::member(object_, key);
    if (!v || v->is_null()) return std::nullopt;
    auto n = json::asInt(*v);
    if (!n) setError(JsonReadError::type(QStringLiteral("\"%1\" must be an integer or null").arg(name(key))));
    return n;
  }

  QDateTime date(std::string_view key, const QString& text) {
    if (error) return {};
    auto parsed = parseIso8601(text);
    if (!parsed) {
      setError(JsonReadError::format(QStringLiteral("\"%1\" is not a date-time: %2").arg(name(key), text)));
      return {};
    }
    return *parsed;
  }

 private:
  static QString name(std::string_view key) { return QString::fromUtf8(key.data(), qsizetype(key.size())); }
  void setError(JsonReadError e) {
    if (!error) error = std::move(e);
  }
  const Json& object_;
};

Json optionalTextJson(const std::optional<QString>& text) { return text ? Json(json::toStd(*text)) : Json(nullptr); }

}  // namespace

Result<Connection, JsonReadError> Connection::fromJson(const Json& json) {
  if (!json.is_object()) return fail(JsonReadError::type(QStringLiteral("a connection must be an object")));
  Reader r(json);
  Connection c;
  c.id = r.requiredText("id");
  c.name = r.requiredText("name");
  const QString created = r.requiredText("createdAt");
  c.createdAt = r.date("createdAt", created);
  if (auto last = r.optionalText("lastConnectedAt")) c.lastConnectedAt = r.date("lastConnectedAt", *last);
  c.deepLinkId = r.optionalText("deepLinkId");
  c.daemonPort = r.optionalInt("daemonPort");
  c.directDaemonWsUrl = r.optionalText("directDaemonWsUrl");
  const Json* policy = json::member(json, "daemonRoutePolicy");
  c.daemonRoutePolicy = daemonRoutePolicyFromValue(policy ? json::asQString(*policy) : std::nullopt);
  c.hubNodeName = r.optionalText("hubNodeName");
  c.daemonId = r.optionalText("daemonId");
  if (r.error) return fail(*r.error);
  return c;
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
