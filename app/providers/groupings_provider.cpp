/*
 * Loads the saved groupings from a zero-delay scheduled call, so the constructor returns before
 * anything is published, and then publishes them once. A missing store, a missing value and a
 * failed decode each leave the list empty.
 */
#include "app/providers/groupings_provider.h"

#include "app/providers/preferences_provider.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

GroupingsNotifier::GroupingsNotifier(ProviderContainer& container) : container_(container) {
  // The handle dies with the holder, so a load never outlives it.
  pendingLoad_ = Clock::current().schedule(Millis(0), [this] { _load(); });
}

void GroupingsNotifier::_load() {
  if (loaded_) return;
  // Set before the read, so a load that finds nothing or fails is not tried again.
  loaded_ = true;
  PreferenceStore* prefs = container_.read(preferenceStoreProvider);
  if (!prefs) return;
  const std::optional<QString> stored = prefs->getString(QString::fromLatin1(kGroupingsKey));
  if (!stored) return;
  auto decoded = decodeGroupings(*stored);
  if (!decoded) {
    consoleLog(u"groupings", QStringLiteral("load failed: ") + decoded.error());
    return;
  }
  setState(std::move(decoded).value());
}

NotifierProvider<GroupingsNotifier> groupingsProvider(
    "groupings", [](Ref& ref) { return std::make_unique<GroupingsNotifier>(ref.container()); }, Lifetime::keepAlive);

}  // namespace wendrake
