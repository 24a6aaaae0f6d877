#pragma once
// The two profiles compiled into the program and the registration of their
// components: "sticky-workspace" shows the wall's slots as a stable grid,
// "masonry-stream" the most recently active panes as a stream of uneven cards.

#include "app/models/insertion_map.h"
#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

class ComponentRegistry;

inline constexpr char kStickyWorkspaceProfileId[] = "sticky-workspace";
inline constexpr char kMasonryStreamProfileId[] = "masonry-stream";

extern const PaneSurfaceProfileDescriptor kStickyWorkspaceDescriptor;
extern const PaneSurfaceProfileDescriptor kMasonryStreamDescriptor;
// Profile id -> descriptor: "sticky-workspace", then "masonry-stream".
extern const InsertionMap<QString, PaneSurfaceProfileDescriptor> kBuiltinProfiles;

// StickyContextComposition, SceneHistoryNavigation and StableGridLayout.
void registerStickyComponents(ComponentRegistry& registry);
// ContextRankedFeedComposition, CursorAnchorHistoryNavigation and MasonryLayout.
void registerMasonryComponents(ComponentRegistry& registry);

}  // namespace wendrake
