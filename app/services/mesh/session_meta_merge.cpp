/*
 * Builds fresh metadata for the sessions in the new tree: window and pane counts come from the
 * tree, while the last window, last pane and connection time carry over from the previous map. A
 * session missing from the tree drops out.
 */
#include "app/services/mesh/session_meta_merge.h"

#include "app/services/tmux/tmux_parser.h"

namespace wendrake {

SessionMetaMap mergeSessionMeta(const SessionMetaMap& previous, const QList<TmuxSession>& tree, const QDateTime& now) {
  SessionMetaMap merged;
  for (const TmuxSession& session : tree) {
    if (TmuxParser::isInternalWendrakeSession(session.name)) continue;
    const SessionMeta* before = previous.find(session.name);
    SessionMeta meta{.sessionName = session.name};
    // A count below 1 falls back to the listed items: 0 reported with 3 windows listed gives 3.
    meta.windowCount = session.windowCount >= 1 ? session.windowCount : int(session.windows.size());
    if (session.totalPaneCount >= 1) {
      meta.totalPaneCount = session.totalPaneCount;
    } else {
      for (const auto& window : session.windows) meta.totalPaneCount += int(window.panes.size());
    }
    meta.isAttached = false;
    meta.lastAccessedAt = before ? before->lastAccessedAt : std::nullopt;
    // Last access only moves forward: an older activity time never replaces a later one carried
    // over.
    if (session.lastActivity && (!meta.lastAccessedAt || *meta.lastAccessedAt < *session.lastActivity)) {
      meta.lastAccessedAt = session.lastActivity;
    }
    if (before) {
      meta.lastWindowIndex = before->lastWindowIndex;
      meta.lastPaneId = before->lastPaneId;
    }
    meta.connectedAt = before ? before->connectedAt : now;
    merged.insert(session.name, std::move(meta));
  }
  return merged;
}

}  // namespace wendrake
