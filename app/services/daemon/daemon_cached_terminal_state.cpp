#include "app/services/daemon/daemon_cached_terminal_state.h"

namespace wendrake {

Json DaemonCachedTerminalState::toJson() const {
  const TerminalContentFields& f = content.fields();
  Json out = Json::object();
  out["content"] = f.content.toStdString();
  out["seq"] = seq;
  out["journal_end"] = journalEnd;
  out["stream_epoch"] = streamEpoch.toStdString();
  out["cached_at_ms"] = cachedAtMs;
  out["pane_width"] = f.paneWidth;
  out["pane_height"] = f.paneHeight;
  out["cursor_x"] = f.cursorX;
  out["cursor_y"] = f.cursorY;
  out["cursor_visible"] = f.cursorVisible;
  out["alternate_on"] = f.alternateOn;
  out["mouse_reporting_on"] = f.mouseReportingOn;
  out["pane_id"] = f.paneId.value_or(QString()).toStdString();
  out["scrollback_mode"] = f.scrollbackMode.toStdString();
  out["rows_from_bottom"] = f.rowsFromBottom;
  out["history_size"] = f.historySize;
  out["slice_start_line"] = f.sliceStartLine;
  out["slice_end_line"] = f.sliceEndLine;
  out["content_hash"] = f.contentHash.toStdString();
  return out;
}

}  // namespace wendrake
