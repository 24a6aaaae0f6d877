#pragma once
// The per-session bookkeeping rebuilt for a new tree: one entry per listed session
// in tree order, keeping what the previous entries knew of use and first sight.

#include <QDateTime>
#include <QList>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/models/mesh_state.h"

namespace wendrake {

using SessionMetaMap = InsertionMap<QString, SessionMeta>;

SessionMetaMap mergeSessionMeta(const SessionMetaMap& previous, const QList<TmuxSession>& tree, const QDateTime& now);

}  // namespace wendrake
