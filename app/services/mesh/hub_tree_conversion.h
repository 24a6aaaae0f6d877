#pragma once
// A hub machine's sessions as a tmux tree, in the hub's order. Internal sessions
// are left out; the ids, creation times and process ids a hub pane lacks stay unset.

#include <QList>

#include "app/models/tmux_session.h"

namespace wendrake {

struct HubTreeMachine;

QList<TmuxSession> tmuxSessionsFromHub(const HubTreeMachine& machine);

}  // namespace wendrake
