/*
 * Starts on the sticky profile, then swaps in the stored id on a later microtask when that id is
 * built in. After that the id changes through select, which publishes first and stores second.
 * Both paths look the id up in kBuiltinProfiles before it becomes state. The component registry is
 * filled completely before it is shared as const.
 */
#include "app/providers/pane_surface_profile_provider.h"

#include "app/providers/preferences_provider.h"
#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/surface_host.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

PaneSurfaceProfileNotifier::PaneSurfaceProfileNotifier(PreferenceStore& prefs)
    : Notifier(QString::fromLatin1(kStickyWorkspaceProfileId)), prefs_(prefs) {
  // The task may run after the notifier is destroyed; the token is tested before this or prefs_ is
  // touched.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (!alive) return;
    const std::optional<QString> stored = prefs_.getString(QString::fromLatin1(kProfileKey));
    if (stored && kBuiltinProfiles.contains(*stored)) setState(*stored);
  });
}

// Publishing before the write means a failed write still leaves the new profile active for this
// run; the failure is only logged, and the caller gets no error.
QCoro::Task<void> PaneSurfaceProfileNotifier::select(QString id) {
  if (!kBuiltinProfiles.contains(id) || id == state()) co_return;
  setState(id);
  const auto written = prefs_.setString(QString::fromLatin1(kProfileKey), id);
  if (!written) {
    consoleLog(u"PaneSurface", QStringLiteral("profile choice not stored: ") + written.error().message, LogLevel::warn);
    co_return;
  }
  consoleLog(u"PaneSurface", QStringLiteral("active profile \u2192 ") + id);
}

const PaneSurfaceProfileDescriptor& PaneSurfaceProfileNotifier::descriptor() const {
  const PaneSurfaceProfileDescriptor* chosen = kBuiltinProfiles.find(state());
  return chosen ? *chosen : kStickyWorkspaceDescriptor;
}

QList<PaneSurfaceProfileDescriptor> availableProfiles() {
  QList<PaneSurfaceProfileDescriptor> out;
  // Filters by form factor only, so a profile without the wide one can still be selected by id.
  for (const auto& [id, descriptor] : kBuiltinProfiles) {
    if (descriptor.formFactors.count(FormFactor::wide)) out.push_back(descriptor);
  }
  return out;
}

NotifierProvider<PaneSurfaceProfileNotifier> paneSurfaceProfileProvider(
    "paneSurfaceProfile",
    [](Ref& ref) { return std::make_unique<PaneSurfaceProfileNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

Provider<std::shared_ptr<const ComponentRegistry>> paneSurfaceRegistryProvider(
    "paneSurfaceRegistry",
    [](Ref&) -> std::shared_ptr<const ComponentRegistry> {
      auto registry = std::make_shared<ComponentRegistry>();
      registerStickyComponents(*registry);
      registerMasonryComponents(*registry);
      return registry;
    },
    Lifetime::keepAlive);

Provider<bool> wallRouteThroughHostProvider("wallRouteThroughHost", [](Ref&) { return true; }, Lifetime::keepAlive);

}  // namespace wendrake
