#pragma once
// A machine's current position in its tmux tree: the pane the user works in.

#include <optional>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct TmuxCursor {
  QString session;
  int windowIndex = 0;
  int paneIndex = 0;  // position of the pane in its window
  std::optional<QString> paneId;

  // "TmuxCursor(" + pane id + ", id=" + pane id + ")".
  QString toString() const;

  // The stored form: "sessionName", "windowIndex", "paneIndex", "paneId".
  Json toJson() const;
  // "sessionName" (text), "windowIndex" (integer) and "paneId" (text) are required;
  // "paneIndex" is 0 when absent.
  static RecordResult<TmuxCursor> fromJson(const Json& json);

  bool operator==(const TmuxCursor&) const = default;
};

}  // namespace wendrake
