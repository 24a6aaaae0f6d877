#pragma once
// Views of the hub state for screens: the command suggestions and recent agent
// prompts, account-wide and per pane. Per-pane values look the pane up under each of
// the hub's names for it (PaneKeyResolver::hubMapKeys).

#include <QList>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/models/pane_ref.h"
#include "app/models/recent_agent_prompt.h"
#include "app/models/top_command.h"
#include "runtime/providers/provider_family.h"

namespace wendrake {

template <class V>
using PaneProviderFamily = ProviderFamily<V, PaneRef>;

extern Provider<QList<TopCommand>> topCommandsProvider;
// By hub pane key, in the hub's order.
extern Provider<InsertionMap<QString, QList<TopCommand>>> perPaneCommandsProvider;
// The pane's own non-empty list, else the account-wide one.
extern PaneProviderFamily<QList<TopCommand>> paneCommandsProvider;

extern Provider<QList<RecentAgentPrompt>> recentAgentPromptsProvider;
// The prompts whose hub pane key names this pane, in the hub's order; empty on a miss.
extern PaneProviderFamily<QList<RecentAgentPrompt>> paneAgentPromptsProvider;

}  // namespace wendrake
