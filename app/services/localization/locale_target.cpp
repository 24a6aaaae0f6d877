/*
 * Turns settings, the settled region and the device language into the language targets that
 * translations are requested for. resolveLocaleTargets builds the primary and optional secondary
 * slot through resolveSlot, both from the same coordinates. requestTag() then condenses a target
 * into the text that identifies it in the log signature and the hash. The remaining functions tell
 * whether a location is needed, log changed results and build the payload for the primary target.
 */
#include "app/services/localization/locale_target.h"

#include <cmath>

#include <QLocale>

#include "app/models/app_settings.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/localization/location_provider.h"
#include "app/services/localization/settled_region.h"

namespace wendrake {

namespace {

bool isCurated(const QString& language) {
  return language == QLatin1String("en") || language == QLatin1String("ja") || language == QLatin1String("zh");
}

// 35.68 becomes 357 tenths and then "35.7". The sign comes from the input, not the rounded number,
// so -0.04 gives "-0.0" and 0.04 gives "0.0", two different buckets.
QString oneDecimal(double value) {
  const double tenths = std::round(value * 10.0);
  const QString digits = QString::number(std::abs(tenths) / 10.0, 'f', 1);
  return value < 0 ? QStringLiteral("-") + digits : digits;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

struct Coordinates {
  double lat;
  double lon;
};

// A dialect needs coordinates, so its switch has no effect without them. Automatic mode without
// coordinates falls back to the device language if curated, otherwise to English: "fr" gives "en".
// A fixed language keeps the coordinates even with the dialect off, so they still appear in its
// request tag.
LocaleTarget resolveSlot(bool dialectEnabled, AppLanguage language, LanguageMode mode,
                         const std::optional<Coordinates>& coords, const QString& deviceLanguage) {
  const bool dialect = dialectEnabled && coords.has_value();
  const std::optional<double> lat = coords ? std::optional(coords->lat) : std::nullopt;
  const std::optional<double> lon = coords ? std::optional(coords->lon) : std::nullopt;
  if (mode == LanguageMode::automatic) {
    if (coords) return {QStringLiteral("auto"), dialect, lat, lon};
    return {isCurated(deviceLanguage) ? deviceLanguage : QStringLiteral("en"), false, std::nullopt, std::nullopt};
  }
  return {languageCode(language), dialect, lat, lon};
}


}  // namespace

QString locationBucket(double lat, double lon) { return oneDecimal(lat) + QLatin1Char(',') + oneDecimal(lon); }

// Gives for example "auto:true:35.7,139.8", or "ja:false:-" when either coordinate is missing.
QString LocaleTarget::requestTag() const {
  const QString where = lat && lon ? locationBucket(*lat, *lon) : QStringLiteral("-");
  return language + QLatin1Char(':') + boolText(dialect) + QLatin1Char(':') + where;
}

// Plain English needs no translation, but English with a dialect does. "auto" qualifies only with
// a full position, which the hub needs to settle on a language.
bool LocaleTarget::contentTranslatable() const {
  if (dialect) return true;
  if (language == QLatin1String("auto")) return lat.has_value() && lon.has_value();
  return language != QLatin1String("en");
}

// Narrower for curated languages than contentTranslatable(): plain "ja" is translatable yet not
// dynamic.
bool LocaleTarget::isDynamic() const {
  if (dialect || language == QLatin1String("auto")) return true;
  return !isCurated(language);
}

size_t qHash(const LocaleTarget& target, size_t seed) {
  // Coordinates enter through the rounded tag, so targets in one bucket with the same language and
  // dialect flag hash alike.
  return qHashMulti(seed, target.language, target.dialect, target.requestTag());
}

LocaleTargets resolveLocaleTargets(const AppSettings& s, const std::optional<SettledRegion>& region,
                                   const QString& deviceLanguage) {
  // The region's anchor is used, not the current fix, so small movements do not change the request
  // tags.
  const std::optional<Coordinates> coords =
      region ? std::optional(Coordinates{region->anchorLat, region->anchorLon}) : std::nullopt;
  LocaleTargets targets;
  targets.primary =
      resolveSlot(s.primaryDialectEnabled, s.primaryLanguage, s.primaryLanguageMode, coords, deviceLanguage);
  if (s.secondaryLanguage) {
    targets.secondary = resolveSlot(s.secondaryDialectEnabled, *s.secondaryLanguage, s.secondaryLanguageMode, coords,
                                    deviceLanguage);
  }
  return targets;
}

void logLocaleTargetsResolved(const LocaleTargets& targets, const AppSettings& settings,
                              const LocationState& location, const std::optional<SettledRegion>& region) {
  static QString lastSignature;
  // An entry is logged only when a tag or one of the three location flags differs from the last
  // logged call, which keeps repeated resolving from flooding the log.
  const QString signature = QStringList{targets.primary.requestTag(),
                                        targets.secondary ? targets.secondary->requestTag() : QStringLiteral("-"),
                                        boolText(location.hasCoordinates()), boolText(location.permissionDenied),
                                        boolText(location.requested)}
                                .join(QLatin1Char('|'));
  if (signature == lastSignature) return;
  lastSignature = signature;
  const LocaleTarget& p = targets.primary;
  const std::optional<QString> fixCell =
      location.hasCoordinates() ? std::optional(locationBucket(*location.latitude, *location.longitude)) : std::nullopt;
  PhoneDiagnosticLog::instance().add(
      QStringLiteral("LocaleTarget"), QStringLiteral("resolved"),
      Json{{"primaryMode", languageModeName(settings.primaryLanguageMode).toStdString()},
           {"primaryLang", p.language.toStdString()},
           {"primaryDialect", p.dialect},
           {"primaryHasLoc", p.lat.has_value() && p.lon.has_value()},
           {"primaryDynamic", p.isDynamic()},
           {"dialectEnabled", settings.primaryDialectEnabled},
           {"settledCell", region ? Json(region->cell.toStdString()) : Json(nullptr)},
           {"fixCell", json::textOrNull(fixCell)},
           {"candidate", region ? json::textOrNull(region->candidateCell) : Json(nullptr)},
           {"locAvailable", location.hasCoordinates()},
           {"locRequested", location.requested},
           {"permissionDenied", location.permissionDenied}});
}

bool localeNeedsLocation(const AppSettings& s) {
  if (s.primaryLanguageMode == LanguageMode::automatic || s.primaryDialectEnabled) return true;
  // The secondary slot's mode and dialect switch count only while a secondary language is set.
  return s.secondaryLanguage &&
         (s.secondaryLanguageMode == LanguageMode::automatic || s.secondaryDialectEnabled);
}

Json localeIntentPayload(const LocaleTargets& targets, const QString& deviceLanguage) {
  const LocaleTarget& p = targets.primary;
  Json payload{{"language", p.language.toStdString()}, {"policy", "adaptive"}, {"dialect", p.dialect}};
  // A missing coordinate is left out of the payload instead of being sent as null.
  if (p.lat) payload["lat"] = *p.lat;
  if (p.lon) payload["lon"] = *p.lon;
  payload["deviceLang"] = deviceLanguage.toStdString();
  return payload;
}

}  // namespace wendrake
