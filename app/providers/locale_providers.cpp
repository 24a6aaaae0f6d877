/*
 * Wires the localization holders to the settings, account and storage they read. Location changes
 * flow into the settled region, and settings, region and device language together resolve to the
 * language targets that the hub payload is built from. The prompt provider stands beside that
 * chain: it yields no value and exists to start a location request once its conditions hold. Most
 * providers here are kept alive, because their holders carry state or listeners between uses.
 */
#include "app/providers/locale_providers.h"

#include <memory>

#include <QLocale>

#include "app/models/app_settings.h"
#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/localization/qt_location_platform.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<DynamicL10nController> dynamicL10nProvider(
    "dynamicL10nProvider",
    [](Ref& ref) {
      // The callbacks below keep the container, not the Ref, because they run long after this
      // build function has returned. Each call reads the address or token anew, so a new sign-in
      // is picked up without rebuilding the controller.
      ProviderContainer* container = &ref.container();
      return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
          .hubUrl = [container] { return container->read(hubUrlProvider); },
          .accessToken = [container] { return container->read(authProvider).state().token(); },
          .afterFrame = nullptr,
          .cacheFile = QString(),
      });
    },
    Lifetime::keepAlive);

void onLocalizationClearCache(ProviderContainer& container) {
  // The clearing runs as a spawned task; the caller returns without waiting for its result.
  spawn(container.read(dynamicL10nProvider).clearCache(), "localization clear cache");
}

Provider<LocationPlatform*> locationPlatformProvider(
    "locationPlatform",
    [](Ref&) -> LocationPlatform* {
      // Built on first use and shared by every container in the process. The provider hands out a
      // plain pointer, so no reader owns or deletes it.
      static QtLocationPlatform platform;
      return &platform;
    },
    Lifetime::keepAlive);

NotifierProvider<LocationNotifier> locationProvider(
    "location",
    [](Ref& ref) {
      return std::make_unique<LocationNotifier>(*ref.read(locationPlatformProvider), *ref.read(preferenceStoreProvider));
    },
    Lifetime::keepAlive);

NotifierProvider<SettledRegionNotifier> settledRegionProvider(
    "settledRegion",
    [](Ref& ref) {
      auto holder = std::make_unique<SettledRegionNotifier>(*ref.read(preferenceStoreProvider));
      // Taken before the holder is returned: moving the unique_ptr leaves the object in place, so
      // the listener's pointer stays valid as long as the notifier lives.
      SettledRegionNotifier* self = holder.get();
      ref.listen(
          locationProvider,
          [self](const LocationState& location) {
            // Without this check the dereferences below could hit empty optionals; a location
            // without coordinates leaves the settled region as it was.
            if (location.hasCoordinates()) self->apply(*location.latitude, *location.longitude);
          },
          true);
      return holder;
    },
    Lifetime::keepAlive);

Provider<QString> deviceLanguageProvider(
    "deviceLanguage", [](Ref&) { return QLocale::languageToCode(QLocale::system().language()).toLower(); });

Provider<LocaleTargets> localeTargetsProvider(
    "localeTargets",
    [](Ref& ref) {
      const AppSettings& settings = ref.watch(settingsProvider);
      const LocationState& location = ref.watch(locationProvider);
      const std::optional<SettledRegion>& region = ref.watch(settledRegionProvider);
      LocaleTargets targets = resolveLocaleTargets(settings, region, ref.watch(deviceLanguageProvider));
      logLocaleTargetsResolved(targets, settings, location, region);
      return targets;
    },
    Lifetime::keepAlive);

Provider<std::monostate> localeLocationPromptProvider("localeLocationPrompt", [](Ref& ref) {
  const AppSettings& settings = ref.watch(settingsProvider);
  const LocationState& location = ref.watch(locationProvider);
  const LocationPromptGate& gate = ref.watch(locationPromptGateProvider);
  // All three watches come before the first return, so a change in any of them runs this again
  // whichever condition stopped it last time. An earlier request ends the matter through
  // location.requested.
  if (!gate.signedIn || !localeNeedsLocation(settings) || location.requested || !gate.accountLoaded) return std::monostate{};
  // The acknowledgement counts only for the account it was given for: one recorded for account A
  // does not open the gate after a switch to account B.
  if (gate.privacyPanelNeeded && gate.privacyPanelAcknowledgedFor != gate.accountId) return std::monostate{};
  LocationNotifier* notifier = &ref.read(locationProvider);
  // The request starts after this build has finished, not in the middle of it. The notifier could
  // be gone by then, so its alive token is captured with the pointer and tested before the pointer
  // is used.
  scheduleMicrotask([notifier, alive = notifier->aliveToken()] {
    if (alive) spawn(notifier->ensure(), "location prompt");
  });
  return std::monostate{};
});

Json localeIntentPayload(Ref& ref) {
  // Uses read rather than watch: the caller gets the targets of this moment and does not depend on
  // later changes.
  return localeIntentPayload(ref.read(localeTargetsProvider), ref.read(deviceLanguageProvider));
}

Json localeIntentPayload(ProviderContainer& container) {
  return localeIntentPayload(container.read(localeTargetsProvider), container.read(deviceLanguageProvider));
}

}  // namespace wendrake
