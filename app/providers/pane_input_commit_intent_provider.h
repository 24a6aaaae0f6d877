#pragma once
// The one pending commit request, shared by device control and the terminal screens.

#include "app/services/device_control/pane_input_commit_intent.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProvider<PaneInputCommitIntentNotifier> paneInputCommitIntentProvider;  // keepAlive

}  // namespace wendrake
