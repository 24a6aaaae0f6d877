#pragma once
// The current pane set, for the application's whole life.

#include "app/services/session/current_pane_set.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// keepAlive: the last publisher's set stays until another screen replaces it.
extern NotifierProvider<CurrentPaneSetNotifier> currentPaneSetProvider;

}  // namespace wendrake
