#pragma once
// The localization holders' providers: the hub translations, the language targets,
// the location and the settled region, wired to the holders they read.

#include <variant>

#include <QString>

#include "app/services/localization/dynamic_l10n.h"
#include "app/services/localization/locale_target.h"
#include "app/services/localization/location_platform.h"
#include "app/services/localization/location_provider.h"
#include "app/services/localization/settled_region.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;
class Ref;

// Created on first use and kept for the life of the application; reads the hub
// address (hubUrlProvider) and the access token (authProvider) at each batch.
extern NotifierProvider<DynamicL10nController> dynamicL10nProvider;

// The hub dispatch's handler of "localization_clear_cache": clears the cache.
void onLocalizationClearCache(ProviderContainer& container);

// The platform behind the location holder; tests override it with a fake. The default
// is the system's position source, or "services disabled" when it has none.
extern Provider<LocationPlatform*> locationPlatformProvider;  // keepAlive
extern NotifierProvider<LocationNotifier> locationProvider;  // keepAlive

// Follows locationProvider for the life of the application.
extern NotifierProvider<SettledRegionNotifier> settledRegionProvider;  // keepAlive

// The platform locale's language code in lower case, unfiltered ("fr" on a French device).
extern Provider<QString> deviceLanguageProvider;
extern Provider<LocaleTargets> localeTargetsProvider;  // keepAlive
// Signed in from authProvider, with the account record and the privacy-panel
// acknowledgement; defined beside the privacy panel, which owns the acknowledgement.
extern Provider<LocationPromptGate> locationPromptGateProvider;
// Watched for the life of the application: asks for the location once it is needed,
// signed in and past the privacy panel.
extern Provider<std::monostate> localeLocationPromptProvider;

// The primary target for hub requests, from the current language targets.
Json localeIntentPayload(Ref& ref);
Json localeIntentPayload(ProviderContainer& container);

}  // namespace wendrake
