#include "app/providers/preferences_provider.h"

#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

PreferenceStore& appPreferences() {
  static std::unique_ptr<PreferenceStore> store = [] {
    auto opened = PreferenceStore::openDefault();
    if (opened) return std::move(opened).value();
    consoleLog(u"prefs", QStringLiteral("preference file unavailable (%1); using memory for this run")
                             .arg(opened.error().message),
               LogLevel::error);
    return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>())).value();
  }();
  return *store;
}

Provider<PreferenceStore*> preferenceStoreProvider("preferenceStore", [](Ref&) { return &appPreferences(); },
                                                   Lifetime::keepAlive);

}  // namespace wendrake
