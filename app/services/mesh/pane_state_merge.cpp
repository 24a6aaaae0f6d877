/*
 * Compares hub projections with local panes and with their own predecessors, using only the
 * arguments given. localLivePanesById indexes a tree by pane id, and paneStateMatchesLocalPane
 * judges a projection against one such pane, or against null when there is none. carryEnrichment
 * then settles which titles and summary a newer projection ends up with.
 */
#include "app/services/mesh/pane_state_merge.h"

#include <array>

#include "app/services/tmux/tmux_parser.h"

namespace wendrake {

QHash<QString, TmuxPane> localLivePanesById(const QList<TmuxSession>& tree) {
  QHash<QString, TmuxPane> panes;
  for (const auto& session : tree) {
    if (TmuxParser::isInternalWendrakeSession(session.name)) continue;
    for (const auto& window : session.windows) {
      for (const auto& pane : window.panes) panes.insert(pane.id, pane);
    }
  }
  return panes;
}

bool paneStateMatchesLocalPane(const PaneStateProjection& projection, const TmuxPane* pane) {
  if (!pane || projection.paneId != pane->id) return false;
  const std::array<std::pair<QString, QString>, 4> pairs{{
      {projection.sessionId, pane->sessionId.value_or(QString())},
      {projection.sessionCreated, pane->sessionCreated.value_or(QString())},
      {projection.windowId, pane->windowId.value_or(QString())},
      {projection.panePid, pane->pid.value_or(QString())},
  }};
  bool anyCompared = false;
  bool anyAgreed = false;
  for (const auto& [theirs, ours] : pairs) {
    // A pair blank on both sides says nothing. One blank on a single side counts as compared but
    // not agreed, so if no other pair agrees the result is false. With all pairs blank the pane id
    // alone decides.
    if (theirs.isEmpty() && ours.isEmpty()) continue;
    anyCompared = true;
    if (theirs.isEmpty() || ours.isEmpty()) continue;
    if (theirs != ours) return false;
    anyAgreed = true;
  }
  return !anyCompared || anyAgreed;
}

PaneStateProjection carryEnrichment(const std::optional<PaneStateProjection>& previous, PaneStateProjection next) {
  if (!previous) return next;
  const PaneStateProjection& prev = *previous;
  const bool prevTitled = prev.hasTitle();
  const bool nextTitled = next.hasTitle();

  if (prevTitled && nextTitled) {
    // A time of 0 counts as unknown and never brings the old title back. With 200 before and 150
    // now the previous title stays; with 200 and 200 the new one does.
    if (next.titleProjectionUpdatedAt > 0 && prev.titleProjectionUpdatedAt > 0 &&
        next.titleProjectionUpdatedAt < prev.titleProjectionUpdatedAt) {
      if (prev.title) next.title = prev.title;
      next.titles = prev.titles;
      next.titleProjectionUpdatedAt = prev.titleProjectionUpdatedAt;
      if (prev.summary) next.summary = prev.summary;
    }
    return next;
  }

  if (prevTitled) {
    // Process ids decide alone when both sides have one; otherwise session id and creation time
    // must both be equal, and two blanks count as equal.
    const bool bothHavePid = !prev.panePid.isEmpty() && !next.panePid.isEmpty();
    const bool samePaneProcess = bothHavePid ? prev.panePid == next.panePid
                                             : prev.sessionId == next.sessionId &&
                                                   prev.sessionCreated == next.sessionCreated;
    // A previous projection from an earlier episode does not pass its title on: epoch 4 gives
    // nothing to epoch 5.
    if (samePaneProcess && prev.episodeEpoch >= next.episodeEpoch) {
      if (prev.title) next.title = prev.title;
      next.titles = prev.titles;
      next.titleProjectionUpdatedAt = prev.titleProjectionUpdatedAt;
      // Here the new summary wins if there is one, unlike the branch above, where the previous
      // summary replaces it.
      if (!next.summary) next.summary = prev.summary;
    }
  }
  return next;
}

}  // namespace wendrake
