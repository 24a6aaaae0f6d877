#include "app/services/pane_plan/new_pane_defaults.h"

#include <stdexcept>

#include "app/models/tmux_session.h"
#include "app/native_core/native_core_bridge.h"
#include "runtime/json/json.h"

namespace wendrake {

namespace {

std::optional<QString> newPaneOptionalText(const Json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("new-pane defaults: \"") + key + "\" is not text");
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

NewPaneDefaults NewPaneDefaults::fromJsonText(const QString& replyMapJson) {
  const auto parsed = json::parse(replyMapJson.toUtf8());
  if (!parsed || !parsed->is_object()) throw std::runtime_error("new-pane defaults: the reply is not a map");
  const Json& reply = *parsed;
  NewPaneDefaults out;
  newPaneOptionalText(reply, "machine");
  newPaneOptionalText(reply, "cwd_source");
  out.cwd = newPaneOptionalText(reply, "cwd");
  out.reuseSession = newPaneOptionalText(reply, "reuse_session");
  const auto recent = reply.find("recent_cwds");
  if (recent != reply.end() && !recent->is_null()) {
    if (!recent->is_array()) throw std::runtime_error("new-pane defaults: \"recent_cwds\" is not a list");
    out.recentCwds = json::textItems(*recent);
  }
  return out;
}

QString newPaneDefaultsRequestJson(const QString& machineKey, const std::optional<QString>& originPaneId,
                                   const QList<TmuxSession>& sessions) {
  Json panes = Json::array();
  for (const auto& session : sessions) {
    for (const auto& window : session.windows) {
      for (const auto& pane : window.panes) {
        Json entry = Json::object();
        entry["pane_id"] = json::toStd(pane.id);
        entry["machine"] = json::toStd(machineKey);
        entry["session"] = json::toStd(session.name);
        entry["cwd"] = json::textOrNull(pane.currentPath);
        if (pane.lastActivity && pane.lastActivity->isValid()) {
          entry["last_activity_ms"] = pane.lastActivity->toMSecsSinceEpoch();
        } else {
          entry["last_activity_ms"] = nullptr;
        }
        panes.push_back(std::move(entry));
      }
    }
  }
  Json request = Json::object();
  request["panes"] = std::move(panes);
  request["origin_pane_id"] = json::textOrNull(originPaneId);
  request["selected_machine"] = json::toStd(machineKey);
  return QString::fromStdString(request.dump());
}

NewPaneDefaults resolveNewPaneDefaults(const QString& machineKey, const std::optional<QString>& originPaneId,
                                       const QList<TmuxSession>& sessions) {
  const QString request = newPaneDefaultsRequestJson(machineKey, originPaneId, sessions);
  const QString reply = NativeCoreBridge::instance().resolveNewPaneDefaultsJson(request);
  const auto parsed = json::parse(reply.toUtf8());
  if (!parsed) throw std::runtime_error("new-pane defaults: the reply is not JSON");
  if (!parsed->is_object()) return {};
  return NewPaneDefaults::fromJsonText(reply);
}

bool isRealCwd(const std::optional<QString>& path) {
  return path && path->startsWith(u'/') && *path != QStringLiteral("/");
}

}  // namespace wendrake
