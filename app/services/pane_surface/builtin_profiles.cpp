/*
 * Builds the descriptors of the two built-in profiles, maps them by id and registers the
 * components behind them. A descriptor only names its components by role, id and version; the
 * register functions supply the objects whose ref() has to give the same id and version.
 * SurfaceCompat::validate checks card variants, actions and capabilities, so the texts used here
 * have to be ones it knows. The descriptors are constants built with the program's other globals,
 * while registration happens only when a caller asks for it.
 */
#include "app/services/pane_surface/builtin_profiles.h"

#include <memory>

#include "app/services/pane_surface/builtin_components.h"
#include "app/services/pane_surface/history_navigations.h"
#include "app/services/pane_surface/surface_host.h"

namespace wendrake {

namespace {

// The id and 1.0 have to match the ref() of the component registered for the role: "scene-history"
// 1.0 is also what SceneHistoryNavigation::ref() answers. With no requirements given, the
// component asks nothing of the others.
ComponentRef declarativeComponent(ComponentRole role, const char* id, std::set<QString> provides,
                                  std::set<QString> requirements = {}) {
  ComponentRef out;
  out.role = role;
  out.ref = VersionedRef{QString::fromLatin1(id), 1, 0};
  out.executor = ExecutorKind::declarative;
  out.provides = std::move(provides);
  out.requirements = std::move(requirements);
  return out;
}

// The id has to be one of the known card variants in SurfaceCompat; the version plays no part in
// that check.
VersionedRef card(const char* id) { return VersionedRef{QString::fromLatin1(id), 1, 0}; }

// The layout requires the finite collection that the composition provides, and StableGridLayout
// accepts no other shape, so the two have to change together.
PaneSurfaceProfileDescriptor stickyWorkspace() {
  PaneSurfaceProfileDescriptor d;
  d.id = QString::fromLatin1(kStickyWorkspaceProfileId);
  d.displayName = QStringLiteral("Sticky Workspace");
  d.formFactors = {FormFactor::phone, FormFactor::wide};
  d.components = {
      declarativeComponent(ComponentRole::composition, "sticky-context", {capability::kCollectionFinite}),
      declarativeComponent(ComponentRole::navigation, "scene-history", {capability::kNavSceneHistory}),
      declarativeComponent(ComponentRole::layout, "stable-grid-piles", {capability::kLayoutStableGrid},
                           {capability::kCollectionFinite}),
  };
  d.cards = {{QStringLiteral("default"), card("terminal.snapshot")},
             {QStringLiteral("focused"), card("terminal.rich")},
             {QStringLiteral("buried"), card("terminal.digest")}};
  // Gesture on the left, action on the right. SurfaceCompat takes any gesture text but only
  // actions from its own list, so a new action has to be added there as well.
  d.bindings = {{QStringLiteral("tap"), QStringLiteral("focus")},         {QStringLiteral("longPress"), QStringLiteral("preview")},
                {QStringLiteral("doubleTap"), QStringLiteral("open")},    {QStringLiteral("dragToTile"), QStringLiteral("add-here")},
                {QStringLiteral("pinGesture"), QStringLiteral("pin")},    {QStringLiteral("back"), QStringLiteral("previous")},
                {QStringLiteral("forward"), QStringLiteral("next")},      {QStringLiteral("undo"), QStringLiteral("undo")}};
  d.resourceHints.renderWindow = 12;
  return d;
}

// The layout requires the cursor-paged collection although MasonryLayout accepts a finite one too.
// With a finite composition instead, the shape check would pass but the requirement would be
// reported as unsatisfied, unless another component provided it.
PaneSurfaceProfileDescriptor masonryStream() {
  PaneSurfaceProfileDescriptor d;
  d.id = QString::fromLatin1(kMasonryStreamProfileId);
  d.displayName = QStringLiteral("Masonry Stream");
  d.formFactors = {FormFactor::wide};
  d.components = {
      declarativeComponent(ComponentRole::composition, "context-ranked-feed", {capability::kCollectionCursorPaged}),
      declarativeComponent(ComponentRole::navigation, "cursor-anchor-history", {capability::kNavSemanticHistory}),
      declarativeComponent(ComponentRole::layout, "masonry", {capability::kLayoutMasonry},
                           {capability::kCollectionCursorPaged}),
  };
  d.cards = {{QStringLiteral("default"), card("terminal.snapshot")},
             {QStringLiteral("expanded"), card("terminal.rich")},
             {QStringLiteral("distant"), card("terminal.digest")}};
  d.bindings = {{QStringLiteral("tap"), QStringLiteral("focus")},       {QStringLiteral("longPress"), QStringLiteral("preview")},
                {QStringLiteral("doubleTap"), QStringLiteral("open")},  {QStringLiteral("back"), QStringLiteral("previous")},
                {QStringLiteral("forward"), QStringLiteral("next")},    {QStringLiteral("scrollToNew"), QStringLiteral("restore")},
                {QStringLiteral("explain"), QStringLiteral("explain")}};
  d.resourceHints.renderWindow = 16;
  return d;
}

// Reads the two descriptor constants, so it may run only after both are built. The key is taken
// from the descriptor itself and so cannot differ from its id.
InsertionMap<QString, PaneSurfaceProfileDescriptor> builtinProfiles() {
  InsertionMap<QString, PaneSurfaceProfileDescriptor> out;
  out.insert(kStickyWorkspaceDescriptor.id, kStickyWorkspaceDescriptor);
  out.insert(kMasonryStreamDescriptor.id, kMasonryStreamDescriptor);
  return out;
}

}  // namespace

// Defined in this order in one file, so the map is built after both descriptors.
const PaneSurfaceProfileDescriptor kStickyWorkspaceDescriptor = stickyWorkspace();
const PaneSurfaceProfileDescriptor kMasonryStreamDescriptor = masonryStream();
// Holds copies of the descriptors. A global initializer in another file cannot rely on any of
// these three being built already.
const InsertionMap<QString, PaneSurfaceProfileDescriptor> kBuiltinProfiles = builtinProfiles();

// One component for each role the sticky descriptor names; every call makes new objects.
void registerStickyComponents(ComponentRegistry& registry) {
  registry.registerComposition(std::make_shared<StickyContextComposition>());
  registry.registerNavigation(std::make_shared<SceneHistoryNavigation>());
  registry.registerLayout(std::make_shared<StableGridLayout>());
}

void registerMasonryComponents(ComponentRegistry& registry) {
  registry.registerComposition(std::make_shared<ContextRankedFeedComposition>());
  registry.registerNavigation(std::make_shared<CursorAnchorHistoryNavigation>());
  registry.registerLayout(std::make_shared<MasonryLayout>());
}

}  // namespace wendrake
