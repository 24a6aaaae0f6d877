#pragma once
// The handlers of the daemon's screen-state frames ("TerminalCheckpoint",
// "TerminalPatch", "TerminalJournal"): the dispatch hands every such frame here with
// its wire size. Until the terminal-state handling is built they are dropped.

#include <QtGlobal>

#include "app/services/daemon/daemon_messages.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonTerminalFrames {
 public:
  explicit DaemonTerminalFrames(DaemonClientImpl& client) : d_(client) {}

  void handleCheckpoint(const daemon::TerminalCheckpoint& frame, qint64 wireBytes);
  void handlePatch(const daemon::TerminalPatch& frame, qint64 wireBytes);
  void handleJournal(const daemon::TerminalJournal& frame, qint64 wireBytes);

 private:
  [[maybe_unused]] DaemonClientImpl& d_;
};

}  // namespace wendrake
