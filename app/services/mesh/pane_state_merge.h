#pragma once
// How the hub's pane projections are kept against a machine's own tree: which
// stored projections still describe a live local pane, and which generated titles
// survive a newer projection that lacks them.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/pane_state_projection.h"
#include "app/models/tmux_session.h"

namespace wendrake {

// Every pane of the tree by id, internal sessions left out; a later pane wins.
QHash<QString, TmuxPane> localLivePanesById(const QList<TmuxSession>& tree);

// Whether the projection still names this pane: its session id, session creation
// time, window id and process id, where both sides know them, must agree, and at
// least one must.
bool paneStateMatchesLocalPane(const PaneStateProjection& projection, const TmuxPane* pane);

// The new projection, keeping the previous one's generated titles where the new one
// is older or lacks them for the same pane process.
PaneStateProjection carryEnrichment(const std::optional<PaneStateProjection>& previous, PaneStateProjection next);

}  // namespace wendrake
