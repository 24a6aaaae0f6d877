#pragma once
// The two built-in navigations. Both derive the transition from the snapshot
// alone; the history and the intent they are given do not change it.

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

// "scene-history" 1.0, of the sticky profile: the target is the snapshot's
// focused pane.
class SceneHistoryNavigation final : public NavigationComponent {
 public:
  VersionedRef ref() const override;
  NavigationTransition navigate(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                                const NavigationHistory& history, const NavIntent& intent) const override;
};

// "cursor-anchor-history" 1.0, of the masonry profile: the target carries the page
// cursor of the profile state and, when the focused pane is a member, its key as
// the anchor. Throws std::invalid_argument when the state's "cursor" is not a text.
class CursorAnchorHistoryNavigation final : public NavigationComponent {
 public:
  VersionedRef ref() const override;
  NavigationTransition navigate(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                                const NavigationHistory& history, const NavIntent& intent) const override;
};

}  // namespace wendrake
