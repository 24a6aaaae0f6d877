#pragma once
// Views of the fleet state that screens and work lists read most: the fleet-wide
// attention list, the display view of every pane, and the view of one pane.

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/attention_item.h"
#include "app/models/pane_ref.h"
#include "app/services/pane_state/pane_title_map.h"
#include "app/services/pane_state/pane_titles.h"
#include "runtime/providers/provider_family.h"

namespace wendrake {

struct MachineState;

// The two language codes the pane views are built with; the rest of the settings
// does not rebuild them.
struct PaneViewLanguages {
  QString primary;
  std::optional<QString> secondary;
  bool operator==(const PaneViewLanguages&) const = default;
};

extern Provider<PaneViewLanguages> paneViewLanguagesProvider;
extern Provider<QList<AttentionItem>> allAttentionItemsProvider;
extern Provider<PaneTitleMap> paneTitleMapProvider;
// Members stay when nobody watches them; `PaneView::empty` for a missing machine or pane.
extern ProviderFamily<PaneView, PaneRef> paneViewProvider;

// The views of a machine's panes by pane id, as paneViewProvider gives each of them
// (a pane seen twice takes its first sight), worked out in one walk: for readers of
// every pane, which would otherwise keep a holder a pane and walk the machine for each.
QHash<QString, PaneView> fleetPaneViews(const MachineState& machine, const PaneViewLanguages& languages);

}  // namespace wendrake
