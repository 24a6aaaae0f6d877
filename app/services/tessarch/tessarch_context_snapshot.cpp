/*
 * Turns the gathered inputs into the Json context sent with a request. The machine's cursor takes
 * precedence over the viewport focus for the active session and window, and for the pane when it
 * names one. The session tree is cut at fixed limits on each level, which bounds the number of
 * entries.
 */
#include "app/services/tessarch/tessarch_context_snapshot.h"

#include "app/models/mesh_state.h"
#include "app/models/tmux_session.h"

namespace wendrake {

namespace {

Json snapshotTextOrNull(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(); }

// Without a machine or a session tree the result is an empty array, not null.
Json snapshotSessions(const MachineState* machine) {
  Json sessions = Json::array();
  if (!machine || !machine->sessionTree) return sessions;
  int s = 0;
  for (const TmuxSession& session : *machine->sessionTree) {
    // The count is compared before it is raised, so a limit of 2 lets 0 and 1 through and stops at
    // the third session. Windows and panes are cut the same way, from the front of their lists.
    if (s++ >= kTessarchSnapshotSessions) break;
    Json windows = Json::array();
    int w = 0;
    for (const TmuxWindow& window : session.windows) {
      if (w++ >= kTessarchSnapshotWindows) break;
      Json panes = Json::array();
      int p = 0;
      for (const TmuxPane& pane : window.panes) {
        if (p++ >= kTessarchSnapshotPanes) break;
        Json entry = Json::object();
        entry["id"] = pane.id.toStdString();
        entry["index"] = pane.index;
        entry["active"] = pane.active;
        panes.push_back(std::move(entry));
      }
      Json entry = Json::object();
      entry["index"] = window.index;
      entry["name"] = window.name.toStdString();
      entry["active"] = window.active || window.isCurrent();
      entry["panes"] = std::move(panes);
      windows.push_back(std::move(entry));
    }
    Json entry = Json::object();
    entry["name"] = session.name.toStdString();
    entry["windows"] = std::move(windows);
    sessions.push_back(std::move(entry));
  }
  return sessions;
}

}  // namespace

Json tessarchContextSnapshot(const TessarchSnapshotInputs& in) {
  const ViewportFocus& focus = in.focus;
  const std::optional<TmuxCursor> cursor = in.machine ? in.machine->cursor : std::nullopt;
  Json out = Json::object();
  out["connectionId"] = focus.connectionId.value_or(QString()).toStdString();
  // An unsaved connection leaves both keys out, while a saved one lacking a name or host sends an
  // empty string.
  if (in.connectionSaved) {
    out["connectionName"] = in.connectionName.value_or(QString()).toStdString();
    out["nodeIp"] = in.directDaemonHost.value_or(QString()).toStdString();
  }
  out["activeSession"] = cursor ? Json(cursor->session.toStdString()) : snapshotTextOrNull(focus.sessionName);
  out["activeWindow"] = cursor ? Json(cursor->windowIndex) : (focus.windowIndex ? Json(*focus.windowIndex) : Json());
  // A cursor without a pane id falls back to the focused pane, and with neither the value is null.
  out["activePane"] = cursor && cursor->paneId ? Json(cursor->paneId->toStdString()) : snapshotTextOrNull(focus.paneId);
  out["daemonRoute"] = in.daemonRoute.toStdString();
  out["sessions"] = snapshotSessions(in.machine);
  out["locale"] = in.locale;
  return out;
}

}  // namespace wendrake
