/*
 * Stores a tmux position as JSON and reads it back, and gives its printable text.
 */
#include "app/models/tmux_cursor.h"

namespace wendrake {

QString TmuxCursor::toString() const {
  const QString pane = paneId.value_or(QStringLiteral("null"));
  // One argument fills both markers, since arg replaces each occurrence of the lowest number.
  return QStringLiteral("TmuxCursor(%1, id=%1)").arg(pane);
}

Json TmuxCursor::toJson() const {
  Json out = Json::object();
  out["sessionName"] = json::toStd(session);
  out["windowIndex"] = windowIndex;
  out["paneIndex"] = paneIndex;
  // The key is written even without a pane, as null, whereas fromJson requires a text there.
  out["paneId"] = paneId ? Json(json::toStd(*paneId)) : Json(nullptr);
  return out;
}

RecordResult<TmuxCursor> TmuxCursor::fromJson(const Json& json) {
  RecordReader r(json);
  TmuxCursor c;
  c.session = r.requiredText("sessionName");
  c.windowIndex = int(r.requiredInteger("windowIndex"));
  c.paneId = r.requiredText("paneId");
  c.paneIndex = int(r.optionalInteger("paneIndex").value_or(0));
  return r.finish(std::move(c));
}

}  // namespace wendrake
