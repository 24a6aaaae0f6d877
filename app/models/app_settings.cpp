/*
 * Translates the settings enumerations to and from their stored names and builds changed copies of
 * the settings record. Each enumeration has one table that serves both directions through nameIn()
 * and valueIn(), so a name is written in one place. The public readers add their own fallback for
 * text that matches no row. copyWith() applies the given changes field by field to a copy and
 * leaves the original as it was.
 */
#include "app/models/app_settings.h"

#include <array>
#include <utility>

namespace wendrake {

namespace {

// A value without a row gives a null text, so a new enumerator needs a row in its table before it
// can be stored.
template <class E, std::size_t N>
QString nameIn(const std::array<std::pair<E, const char*>, N>& table, E value) {
  for (const auto& [v, name] : table) {
    if (v == value) return QString::fromLatin1(name);
  }
  return {};
}

// The match is exact and case-sensitive: "ja" is found, "JA" and " ja" are not.
template <class E, std::size_t N>
std::optional<E> valueIn(const std::array<std::pair<E, const char*>, N>& table, const QString& name) {
  for (const auto& [v, n] : table) {
    if (name == QLatin1String(n)) return v;
  }
  return std::nullopt;
}

// The array size must equal the number of rows. A spare slot would be filled with enumerator zero
// and a null name, and an empty text would then match it.
constexpr std::array<std::pair<AppLanguage, const char*>, 3> kLanguages{{
    {AppLanguage::en, "en"},
    {AppLanguage::ja, "ja"},
    {AppLanguage::zh, "zh"},
}};
// The stored name is "auto", which as a C++ keyword cannot be the enumerator's own name.
constexpr std::array<std::pair<LanguageMode, const char*>, 2> kLanguageModes{{
    {LanguageMode::fixed, "fixed"},
    {LanguageMode::automatic, "auto"},
}};
constexpr std::array<std::pair<TessarchButtonPosition, const char*>, 2> kButtonPositions{{
    {TessarchButtonPosition::left, "left"},
    {TessarchButtonPosition::right, "right"},
}};
template <class T>
void take(T& field, const std::optional<T>& given) {
  if (given) field = *given;
}

// The separate flag is needed because an absent value already means "keep". With the field at "a",
// an absent value leaves "a", "b" gives "b", and clear gives none even when "b" is passed along.
template <class T>
void takeOptional(std::optional<T>& field, const std::optional<T>& given, bool clear) {
  if (clear) {
    field.reset();
  } else if (given) {
    field = *given;
  }
}

}  // namespace

QString languageCode(AppLanguage language) { return nameIn(kLanguages, language); }

AppLanguage appLanguageFromCode(const std::optional<QString>& code) {
  if (!code) return AppLanguage::en;
  return valueIn(kLanguages, *code).value_or(AppLanguage::en);
}

// Unlike the primary language there is no fallback to English: "fr" gives none here but en from
// appLanguageFromCode().
std::optional<AppLanguage> secondaryLanguageFromCode(const std::optional<QString>& code) {
  if (!code || code->isEmpty()) return std::nullopt;
  return valueIn(kLanguages, *code);
}

QLocale languageLocale(AppLanguage language) { return QLocale(languageCode(language)); }

QString languageModeName(LanguageMode mode) { return nameIn(kLanguageModes, mode); }

LanguageMode languageModeFromName(const std::optional<QString>& name) {
  if (!name) return LanguageMode::fixed;
  return valueIn(kLanguageModes, *name).value_or(LanguageMode::fixed);
}

QString tessarchButtonPositionName(TessarchButtonPosition position) { return nameIn(kButtonPositions, position); }

std::optional<TessarchButtonPosition> tessarchButtonPositionFromName(const QString& name) {
  return valueIn(kButtonPositions, name);
}

// A field added to Changes needs its own line here, otherwise a change to it is dropped without
// any error. Values are taken over without range checks, so a caller that accepts outside input
// has to limit it first. Optional fields go through takeOptional() with their clear flag, the
// others through take().
AppSettings AppSettings::copyWith(const Changes& c) const {
  AppSettings next = *this;
  take(next.darkMode, c.darkMode);
  take(next.fontSize, c.fontSize);
  take(next.fontFamily, c.fontFamily);
  take(next.enableVibration, c.enableVibration);
  take(next.keepScreenOn, c.keepScreenOn);
  take(next.keepConnectionInBackground, c.keepConnectionInBackground);
  take(next.wallDrivesPaneSize, c.wallDrivesPaneSize);
  take(next.directInputEnabled, c.directInputEnabled);
  take(next.keysUnlocked, c.keysUnlocked);
  take(next.directInputRevealed, c.directInputRevealed);
  take(next.inputKeysCoachSeen, c.inputKeysCoachSeen);
  take(next.yoloMode, c.yoloMode);
  take(next.lastPaneTui, c.lastPaneTui);
  take(next.showTerminalCursor, c.showTerminalCursor);
  take(next.showConnectionActivity, c.showConnectionActivity);
  take(next.debugLoggingEnabled, c.debugLoggingEnabled);
  take(next.privacyLocalOnlyMode, c.privacyLocalOnlyMode);
  take(next.terminalCols, c.terminalCols);
  take(next.startupTerminalCols, c.startupTerminalCols);
  take(next.startupTerminalRows, c.startupTerminalRows);
  take(next.quindleEnabled, c.quindleEnabled);
  take(next.quindleVolume, c.quindleVolume);
  take(next.quindleChannels, c.quindleChannels);
  takeOptional(next.gatewayUrl, c.gatewayUrl, c.clearGatewayUrl);
  takeOptional(next.gatewayToken, c.gatewayToken, c.clearGatewayToken);
  takeOptional(next.hubUrlOverride, c.hubUrlOverride, c.clearHubUrlOverride);
  take(next.tessarchButtonPosition, c.tessarchButtonPosition);
  takeOptional(next.tessarchButtonBottom, c.tessarchButtonBottom, c.clearTessarchButtonBottom);
  take(next.tessarchRelayEnabled, c.tessarchRelayEnabled);
  take(next.scrollbackMode, c.scrollbackMode);
  take(next.rokidGlassesEnabled, c.rokidGlassesEnabled);
  take(next.primaryLanguage, c.primaryLanguage);
  takeOptional(next.secondaryLanguage, c.secondaryLanguage, c.clearSecondaryLanguage);
  take(next.primaryLanguageMode, c.primaryLanguageMode);
  take(next.primaryDialectEnabled, c.primaryDialectEnabled);
  take(next.secondaryLanguageMode, c.secondaryLanguageMode);
  take(next.secondaryDialectEnabled, c.secondaryDialectEnabled);
  take(next.accent, c.accent);
  return next;
}

}  // namespace wendrake
