#pragma once
// The terminal on screen, pending input elsewhere and the posted hand-off, for the
// application's whole life.

#include <vector>

#include "app/services/session/active_terminal.h"
#include "runtime/providers/provider.h"
#include "runtime/providers/provider_family.h"

namespace wendrake {

extern NotifierProvider<ActiveTerminalNotifier> activeTerminalProvider;
extern NotifierProvider<PendingHandoffIntentNotifier> pendingHandoffIntentProvider;
// Recomputed when the journal, the fleet or the saved connections change.
extern ProviderFamily<std::vector<ElsewherePendingGroup>, ElsewherePendingKey> elsewherePendingPanesProvider;

}  // namespace wendrake
