/*
 * Answers each navigation with a transition that replaces the current location instead of adding a
 * history entry. Both components fill a target location from the snapshot, then hand it to one
 * helper that adds the revision, the origin and the provenance. The cursor-anchor variant also
 * looks through the collection's members, so it needs the plan composed from the same snapshot.
 * Neither keeps state between calls.
 */
#include "app/services/pane_surface/history_navigations.h"

#include <stdexcept>

#include "runtime/json/json.h"

namespace wendrake {

namespace {

// The origin carries only the profile id, no pane. The single reason has the code "none", and its
// message is the prefix plus that code, for example "scene navigation: none".
NavigationTransition replaceTransition(const SurfaceSnapshot& snapshot, SemanticLocation to, const VersionedRef& ref,
                                       const QString& messagePrefix) {
  NavigationTransition out;
  out.baseRevision = snapshot.revision;
  out.from.profileId = snapshot.profileId;
  out.to = std::move(to);
  out.historyEffect = HistoryEffect::replace;
  const QString code = QStringLiteral("none");
  out.provenance = Provenance{snapshot.profileId, ComponentRole::navigation, ref, {Reason{code, messagePrefix + code}}};
  return out;
}

}  // namespace

VersionedRef SceneHistoryNavigation::ref() const { return VersionedRef{QStringLiteral("scene-history"), 1, 0}; }

// Without a focused pane in the snapshot the target has none either; that is not an error.
NavigationTransition SceneHistoryNavigation::navigate(const SurfaceSnapshot& snapshot, const CollectionPlan&,
                                                      const NavigationHistory&, const NavIntent&) const {
  SemanticLocation to;
  to.profileId = snapshot.profileId;
  to.focusedPane = snapshot.focusedPane;
  return replaceTransition(snapshot, std::move(to), ref(), QStringLiteral("scene navigation: "));
}

VersionedRef CursorAnchorHistoryNavigation::ref() const {
  return VersionedRef{QStringLiteral("cursor-anchor-history"), 1, 0};
}

NavigationTransition CursorAnchorHistoryNavigation::navigate(const SurfaceSnapshot& snapshot,
                                                             const CollectionPlan& collection,
                                                             const NavigationHistory&, const NavIntent&) const {
  SemanticLocation to;
  to.profileId = snapshot.profileId;
  to.focusedPane = snapshot.focusedPane;
  // A missing or null cursor leaves the target's cursor untouched. A value of another type, such
  // as the number 24, throws.
  if (const Json* cursor = json::member(snapshot.profileState, "cursor"); cursor && !cursor->is_null()) {
    if (!cursor->is_string()) throw std::invalid_argument("profile state cursor is not a text");
    to.cursor = QString::fromStdString(cursor->get<std::string>());
  }
  // The anchor is set only when the focused pane is among the members. If the page does not hold
  // that pane, the target still names it as focused but has no anchor to go with it.
  if (snapshot.focusedPane) {
    for (const CollectionItem& member : collection.members) {
      if (member.pane == *snapshot.focusedPane) {
        to.itemAnchor = member.pane.canonical();
        break;
      }
    }
  }
  return replaceTransition(snapshot, std::move(to), ref(), QStringLiteral("cursor-anchor navigation: "));
}

}  // namespace wendrake
