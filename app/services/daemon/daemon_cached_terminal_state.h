#pragma once
// The last screen a client applied for one pane: what patches are matched against,
// what an attach resumes from, and what the screen cache persists.

#include <QString>

#include "app/services/terminal/terminal_content.h"
#include "runtime/json/json.h"

namespace wendrake {

struct DaemonCachedTerminalState {
  TerminalContent content;
  qint64 seq = 0;
  qint64 journalEnd = 0;
  QString streamEpoch;  // empty when the frame had none
  qint64 cachedAtMs = 0;

  // The persisted entry: 19 keys in a fixed order. Bracketed paste, latency, pane
  // mode, history, links, generation and the from-cache mark are not kept.
  Json toJson() const;
};

}  // namespace wendrake
