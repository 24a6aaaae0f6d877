#include "app/models/tmux_cursor.h"

namespace wendrake {

QString TmuxCursor::toString() const {
  const QString pane = paneId.value_or(QStringLiteral("null"));
  return QStringLiteral("TmuxCursor(%1, id=%1)").arg(pane);
}

Json TmuxCursor::toJson() const {
  Json out = Json::object();
  out["sessionName"] = json::toStd(session);
  out["windowIndex"] = windowIndex;
  out["paneIndex"] = paneIndex;
  out["paneId"] = paneId ? Json(json::toStd(*paneId)) : Json(nullptr);
  return out;
}

Result<TmuxCursor, JsonReadError> TmuxCursor::fromJson(const Json& json) {
  const auto session = json::readQString(json, "sessionName");
  const auto window = json::readInt(json, "windowIndex");
  const auto paneId = json::readQString(json, "paneId");
  if (!session || !window || !paneId) {
    return fail(JsonReadError::type(QStringLiteral("a cursor needs \"sessionName\", \"windowIndex\" and \"paneId\"")));
  }
  TmuxCursor c{.session = *session, .windowIndex = int(*window), .paneIndex = 0, .paneId = *paneId};
  if (const Json* index = json::member(json, "paneIndex"); index && !index->is_null()) {
    const auto n = json::asInt(*index);
    if (!n) return fail(JsonReadError::type(QStringLiteral("\"paneIndex\" must be an integer")));
    c.paneIndex = int(*n);
  }
  return c;
}

}  // namespace wendrake
