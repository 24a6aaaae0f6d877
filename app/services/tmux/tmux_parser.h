#pragma once
// Rules about tmux names that every reader of a tree shares, and the reader of the
// daemon's tree listing.

#include <QList>
#include <QString>
#include <QStringView>

#include "app/models/tmux_session.h"

namespace wendrake {

class TmuxParser {
 public:
  // The client's own helper sessions (the free function of the same name).
  static bool isInternalWendrakeSession(QStringView sessionName);

  // False when the text reports that no tmux server runs or tmux cannot be reached.
  static bool isServerRunning(QStringView text);

  // The machine's sessions from the daemon's listing: one "|||"-separated line per
  // pane. Never fails: an error listing gives no sessions, malformed lines are
  // skipped, unreadable numbers and times take their defaults. The error phrases
  // count only when no line reads as a pane row, so a pane title that holds one
  // keeps the tree.
  static QList<TmuxSession> parseFullTree(const QString& listing);
};

}  // namespace wendrake
