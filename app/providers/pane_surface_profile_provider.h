#pragma once
// Which pane-surface profile the desktop wall uses, stored under
// "pane_surface_profile_v1" and limited to the built-in profiles; beside it the one
// component registry of the application, the profiles offered here and the switch
// that runs the wall's slots through the surface host.

#include <memory>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ComponentRegistry;
class PreferenceStore;
struct PaneSurfaceProfileDescriptor;

// The chosen profile id; "sticky-workspace" until the stored choice has been read.
class PaneSurfaceProfileNotifier final : public Notifier<QString> {
 public:
  static constexpr const char* kProfileKey = "pane_surface_profile_v1";

  // Reads the stored choice on a later turn; one that is not a built-in id is
  // ignored and left in place. `prefs` must outlive it.
  explicit PaneSurfaceProfileNotifier(PreferenceStore& prefs);

  // An id that is not built in, or the current one, changes nothing; otherwise the
  // state changes, then the choice is stored.
  QCoro::Task<void> select(QString id);
  // The chosen built-in descriptor, "sticky-workspace" for anything else.
  const PaneSurfaceProfileDescriptor& descriptor() const;

 private:
  PreferenceStore& prefs_;
  AliveFlag alive_;
};

extern NotifierProvider<PaneSurfaceProfileNotifier> paneSurfaceProfileProvider;  // keepAlive
// The sticky components, then the masonry ones, registered once and shared.
extern Provider<std::shared_ptr<const ComponentRegistry>> paneSurfaceRegistryProvider;  // keepAlive
// Always on: the wall runs its visible slots through the sticky wall bridge.
extern Provider<bool> wallRouteThroughHostProvider;  // keepAlive

// The built-in descriptors that present on a wide screen, in built-in order.
QList<PaneSurfaceProfileDescriptor> availableProfiles();

}  // namespace wendrake
