#pragma once
// Language targets: the primary and optional secondary language that texts are looked
// up in and that the hub is asked to translate into, derived from the settings, the
// device language and the settled region's anchor.

#include <optional>
#include <variant>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct AppSettings;
struct LocationState;
struct SettledRegion;

// Each coordinate rounded to one decimal (half away from zero), joined by ","; a
// negative value that rounds to zero is written "-0.0".
QString locationBucket(double lat, double lon);

struct LocaleTarget {
  QString language;  // "en", "ja", "zh", "auto" or any other language code
  bool dialect = false;
  std::optional<double> lat;
  std::optional<double> lon;

  // "ja:false:-", "auto:true:35.7,-122.4".
  QString requestTag() const;
  bool contentTranslatable() const;
  bool isDynamic() const;

  // Coordinates count only through their bucket.
  bool operator==(const LocaleTarget& other) const {
    return language == other.language && dialect == other.dialect && requestTag() == other.requestTag();
  }
};

size_t qHash(const LocaleTarget& target, size_t seed = 0);

struct LocaleTargets {
  LocaleTarget primary;
  std::optional<LocaleTarget> secondary;  // only when a secondary language is chosen
  bool operator==(const LocaleTargets&) const = default;
};

// The pure derivation behind localeTargetsProvider. `deviceLanguage` is the platform
// locale's language code in lower case.
LocaleTargets resolveLocaleTargets(const AppSettings& settings, const std::optional<SettledRegion>& region,
                                   const QString& deviceLanguage);

// What the location prompt waits for besides the settings and the location state.
struct LocationPromptGate {
  bool signedIn = false;
  bool accountLoaded = false;  // the account record has been read
  std::optional<QString> accountId;
  bool privacyPanelNeeded = false;
  std::optional<QString> privacyPanelAcknowledgedFor;  // account id, this run
  bool operator==(const LocationPromptGate&) const = default;
};

// Writes the derivation to the phone log when it differs from the last one of this run.
void logLocaleTargetsResolved(const LocaleTargets& targets, const AppSettings& settings,
                              const LocationState& location, const std::optional<SettledRegion>& region);

// Whether a language slot of the settings takes its target from the location.
bool localeNeedsLocation(const AppSettings& settings);

// The primary target for hub requests: "language", "policy", "dialect", "lat", "lon"
// (each when present) and "deviceLang".
Json localeIntentPayload(const LocaleTargets& targets, const QString& deviceLanguage);

}  // namespace wendrake
