#pragma once
// Views of the hub state for screens: the command suggestions and recent agent
// prompts, account-wide and per pane. Per-pane values look the pane up under each of
// the hub's names for it (PaneKeyResolver::hubMapKeys).

#include <functional>
#include <map>
#include <memory>

#include <QList>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/models/pane_ref.h"
#include "app/models/recent_agent_prompt.h"
#include "app/models/top_command.h"
#include "runtime/providers/provider_family.h"

namespace wendrake {

// Pane references in a stable order, for the per-pane families.
struct PaneRefLess {
  bool operator()(const PaneRef& a, const PaneRef& b) const {
    return a.connection != b.connection ? a.connection < b.connection : a.pane < b.pane;
  }
};
template <class V>
using PaneProviderFamily = ProviderFamily<V, PaneRef, PaneRefLess>;

extern Provider<QList<TopCommand>> topCommandsProvider;
// By hub pane key, in the hub's order.
extern Provider<InsertionMap<QString, QList<TopCommand>>> perPaneCommandsProvider;
// The pane's own non-empty list, else the account-wide one.
extern PaneProviderFamily<QList<TopCommand>> paneCommandsProvider;

extern Provider<QList<RecentAgentPrompt>> recentAgentPromptsProvider;
// The prompts whose hub pane key names this pane, in the hub's order; empty on a miss.
extern PaneProviderFamily<QList<RecentAgentPrompt>> paneAgentPromptsProvider;

}  // namespace wendrake
