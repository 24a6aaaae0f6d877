#include "app/services/daemon/daemon_terminal_frames.h"

namespace wendrake {

void DaemonTerminalFrames::handleCheckpoint(const daemon::TerminalCheckpoint&, qint64) {}
void DaemonTerminalFrames::handlePatch(const daemon::TerminalPatch&, qint64) {}
void DaemonTerminalFrames::handleJournal(const daemon::TerminalJournal&, qint64) {}

}  // namespace wendrake
