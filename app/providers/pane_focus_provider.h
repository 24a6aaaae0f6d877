#pragma once
// The pane focus of every machine connection, for the application's whole life.

#include "app/services/session/pane_focus.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// keepAlive: the focus outlives the screens that watch it.
extern NotifierProvider<PaneFocusNotifier> paneFocusProvider;

}  // namespace wendrake
