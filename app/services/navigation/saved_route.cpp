#include "app/services/navigation/saved_route.h"

namespace wendrake {
namespace {

void putText(Json& out, const char* key, const std::optional<QString>& value) {
  if (value) out[key] = value->toStdString();
}

// Reads an optional text: absent or null is none; another kind makes the record unreadable.
bool readText(const Json& json, const char* key, std::optional<QString>& out) {
  const Json* m = json::member(json, key);
  if (!m || m->is_null()) return true;
  out = json::asQString(*m);
  return out.has_value();
}

bool readInt(const Json& json, const char* key, std::optional<qint64>& out) {
  const Json* m = json::member(json, key);
  if (!m || m->is_null()) return true;
  out = json::asInt(*m);
  return out.has_value();
}

}  // namespace

Json SavedRoute::toJson() const {
  Json out = Json::object();
  out["type"] = type.toStdString();
  out["tabIndex"] = tabIndex;
  putText(out, "centralTabMode", centralTabMode);
  putText(out, "workHomeMode", workHomeMode);
  putText(out, "connectionId", connectionId);
  putText(out, "sessionName", sessionName);
  if (windowIndex) out["windowIndex"] = *windowIndex;
  putText(out, "paneId", paneId);
  putText(out, "settingsPath", settingsPath);
  return out;
}

std::optional<SavedRoute> SavedRoute::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  SavedRoute route;
  std::optional<QString> type;
  std::optional<qint64> tab;
  const bool ok = readText(json, "type", type) && readInt(json, "tabIndex", tab) &&
                  readText(json, "centralTabMode", route.centralTabMode) &&
                  readText(json, "workHomeMode", route.workHomeMode) &&
                  readText(json, "connectionId", route.connectionId) &&
                  readText(json, "sessionName", route.sessionName) &&
                  readInt(json, "windowIndex", route.windowIndex) && readText(json, "paneId", route.paneId) &&
                  readText(json, "settingsPath", route.settingsPath);
  if (!ok) return std::nullopt;
  if (type) route.type = *type;
  if (tab) route.tabIndex = *tab;
  return route;
}

}  // namespace wendrake
