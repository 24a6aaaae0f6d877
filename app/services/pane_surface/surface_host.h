#pragma once
// The surface host: validates a profile, finds its components in the registry, runs
// composition, navigation and layout over a snapshot, checks what each returns,
// applies the resource budget, and falls back to a second profile and then to the
// empty surface whenever a step fails. The caller can always render the answer.

#include <map>
#include <memory>

#include <QString>

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

// Components by kind and id. One instance is shared by the whole application.
class ComponentRegistry {
 public:
  // Each stores the component under its ref's id, replacing an earlier one.
  std::shared_ptr<const CompositionComponent> registerComposition(std::shared_ptr<const CompositionComponent> c);
  std::shared_ptr<const NavigationComponent> registerNavigation(std::shared_ptr<const NavigationComponent> c);
  std::shared_ptr<const LayoutComponent> registerLayout(std::shared_ptr<const LayoutComponent> c);

  // The registered component of that id whose own ref satisfies `ref`, or null.
  const CompositionComponent* composition(const VersionedRef& ref) const;
  const NavigationComponent* navigation(const VersionedRef& ref) const;
  const LayoutComponent* layout(const VersionedRef& ref) const;

 private:
  std::map<QString, std::shared_ptr<const CompositionComponent>> compositions_;
  std::map<QString, std::shared_ptr<const NavigationComponent>> navigations_;
  std::map<QString, std::shared_ptr<const LayoutComponent>> layouts_;
};

// The budget of live resources on one surface.
struct ResourceManager {
  static constexpr int kMaxItems = 32;
  static constexpr int kMaxLive = 6;
  static constexpr int kMaxWarm = 12;
  static constexpr int kMaxPrefetch = 32;

  // The focus target's item first, then by order; the first 32 kept; live beyond
  // six becomes warm and warm beyond twelve snapshot; 32 prefetch panes kept.
  static ClampedLayout clamp(const LayoutPlan& plan);
};

struct SurfaceHost {
  // Never throws: a component that throws, answers for another revision, invents
  // members, uses an unknown card or overflows fails its attempt with one reason
  // (and one console line), and the fallback follows.
  static ReconciledSurface reconcile(const PaneSurfaceProfileDescriptor& descriptor,
                                     const PaneSurfaceProfileDescriptor& fallbackDescriptor,
                                     const ComponentRegistry& registry, const SurfaceSnapshot& snapshot,
                                     const Viewport& viewport);
};

}  // namespace wendrake
