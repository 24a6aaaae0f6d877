/*
 * Defines the settings record with its defaults, the preference keys, and the conversions between
 * enumerations and stored text. A change travels as a Changes value into copyWith(), which returns
 * a new record, and comparing the two records shows whether anything differs. Nothing here reads
 * or writes a store: the code that does so uses the keys and the name functions, whose readers
 * turn unknown text into a fallback or none.
 */
#pragma once
// The user's settings as one immutable record. Each field has its own preference key
// and default (see the k*Key constants); changes are made by copyWith.

#include <optional>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "app/models/scrollback_mode.h"
#include "app/theme/app_accent.h"

namespace wendrake {

// The curated interface languages; the code equals the name.
enum class AppLanguage { en, ja, zh };

QString languageCode(AppLanguage language);
// en for anything that is not a curated code, none included.
AppLanguage appLanguageFromCode(const std::optional<QString>& code);
// None for none, an empty text or an unknown code.
std::optional<AppLanguage> secondaryLanguageFromCode(const std::optional<QString>& code);
// A locale of the language alone, without country or script.
QLocale languageLocale(AppLanguage language);

// Stored by name: "fixed", "auto".
enum class LanguageMode { fixed, automatic };
QString languageModeName(LanguageMode mode);
// fixed for anything else, none included.
LanguageMode languageModeFromName(const std::optional<QString>& name);

// Stored by name: "left", "right".
enum class TessarchButtonPosition { left, right };
QString tessarchButtonPositionName(TessarchButtonPosition position);
// None for an unknown name, so the caller chooses the fallback; a caller that leaves the field
// untouched ends up with the record's default, right.
std::optional<TessarchButtonPosition> tessarchButtonPositionFromName(const QString& name);

namespace settings_keys {
// These texts identify values that are already saved. Renaming one makes the earlier value
// unreachable, and the setting falls back to its default; renaming only the constant is harmless.
inline constexpr const char* kDarkMode = "settings_dark_mode";
inline constexpr const char* kFontSize = "settings_font_size";
inline constexpr const char* kFontFamily = "settings_font_family";
inline constexpr const char* kNotifications = "settings_notifications";
inline constexpr const char* kVibration = "settings_vibration";
inline constexpr const char* kKeepScreenOn = "settings_keep_screen_on";
inline constexpr const char* kKeepConnectionInBackground = "settings_keep_connection_in_background";
inline constexpr const char* kScrollback = "settings_scrollback";
inline constexpr const char* kMinFontSize = "settings_min_font_size";
inline constexpr const char* kAutoFitEnabled = "settings_auto_fit_enabled";
inline constexpr const char* kWallDrivesPaneSize = "settings_wall_drives_pane_size";
inline constexpr const char* kDirectInputEnabled = "settings_direct_input_enabled";
inline constexpr const char* kKeysUnlocked = "settings_keys_unlocked";
inline constexpr const char* kDirectInputRevealed = "settings_direct_input_revealed";
inline constexpr const char* kInputKeysCoachSeen = "settings_input_keys_coach_seen";
inline constexpr const char* kYoloMode = "settings_yolo_mode";
inline constexpr const char* kLastPaneTui = "settings_last_pane_tui";
inline constexpr const char* kShowTerminalCursor = "settings_show_terminal_cursor";
inline constexpr const char* kShowConnectionActivity = "settings_show_connection_activity";
inline constexpr const char* kDebugLoggingEnabled = "settings_debug_logging_enabled";
inline constexpr const char* kPrivacyLocalOnly = "settings_privacy_local_only";
inline constexpr const char* kTerminalCols = "settings_terminal_cols";
inline constexpr const char* kStartupTerminalCols = "settings_startup_terminal_cols";
inline constexpr const char* kStartupTerminalRows = "settings_startup_terminal_rows";
inline constexpr const char* kQuindleEnabled = "settings_quindle_enabled";
inline constexpr const char* kQuindleVolume = "settings_quindle_volume";
inline constexpr const char* kQuindleChannels = "settings_quindle_channels";
inline constexpr const char* kGatewayUrl = "settings_gateway_url";
inline constexpr const char* kHubUrlOverride = "settings_hub_url_override";
inline constexpr const char* kTessarchButtonPosition = "settings_tessarch_button_position";
inline constexpr const char* kTessarchButtonBottom = "settings_tessarch_button_bottom";
inline constexpr const char* kTessarchRelayEnabled = "settings_tessarch_relay_enabled";
// The text differs from the constant's name: "settings_scrollback" belongs to kScrollback, the
// integer field, so the two must not be mixed up.
inline constexpr const char* kScrollbackMode = "settings_daemon_scrollback";
inline constexpr const char* kRokidGlassesEnabled = "settings_rokid_glasses_enabled";
inline constexpr const char* kPrimaryLanguage = "settings_primary_language";
inline constexpr const char* kSecondaryLanguage = "settings_secondary_language";
inline constexpr const char* kPrimaryLanguageMode = "settings_primary_language_mode";
inline constexpr const char* kPrimaryDialect = "settings_primary_dialect";
inline constexpr const char* kSecondaryLanguageMode = "settings_secondary_language_mode";
inline constexpr const char* kSecondaryDialect = "settings_secondary_dialect";
// One field, accent, is spread over two keys, this one and kAccentColor, so saving or removing an
// accent has to consider both.
inline constexpr const char* kAccentId = "settings_accent_id";
inline constexpr const char* kAccentColor = "settings_accent_color";
}  // namespace settings_keys

// Built by a function, so that each record and each caller gets a list of its own to change.
inline QStringList defaultQuindleChannels() { return {QStringLiteral("wendrake_phone")}; }

// Changes is only declared inside and defined after the record. That is enough for copyWith(),
// which takes it by reference, and it keeps the long list of optionals out of the way of the
// fields and their defaults.
struct AppSettings {
  // What copyWith changes: a given value replaces the field, an absent one keeps it.
  // A true clear flag empties its field whatever value is given.
  struct Changes;

  bool darkMode = true;
  // The record's own default; the settings holder starts from the system default size.
  double fontSize = 14.0;
  QString fontFamily = QStringLiteral("JetBrains Mono");
  // Changes has no entry for this field, so it takes a new value only by direct assignment on a
  // record; the same goes for scrollback, minFontSize and autoFitEnabled.
  bool notifications = true;
  bool enableVibration = true;
  bool keepScreenOn = true;
  bool keepConnectionInBackground = false;
  int scrollback = 10000;
  double minFontSize = 8.0;
  bool autoFitEnabled = true;
  bool wallDrivesPaneSize = true;
  bool directInputEnabled = false;
  bool keysUnlocked = false;
  bool directInputRevealed = false;
  bool inputKeysCoachSeen = false;
  bool yoloMode = false;
  QString lastPaneTui = QStringLiteral("claude");
  bool showTerminalCursor = true;
  bool showConnectionActivity = false;
  bool debugLoggingEnabled = true;
  bool privacyLocalOnlyMode = false;
  int terminalCols = 0;
  int startupTerminalCols = 0;
  int startupTerminalRows = 0;
  bool quindleEnabled = true;
  double quindleVolume = 1.0;
  // An empty list is a value of its own: giving one in Changes removes all channels, while leaving
  // the entry absent keeps the present ones.
  QStringList quindleChannels = defaultQuindleChannels();
  // None and an empty text are two different states and compare as unequal, so code that tests for
  // a configured address has to decide how to treat an empty one.
  std::optional<QString> gatewayUrl;
  // Kept in the secure store, never in the preference store.
  std::optional<QString> gatewayToken;
  std::optional<QString> hubUrlOverride;
  TessarchButtonPosition tessarchButtonPosition = TessarchButtonPosition::right;
  std::optional<double> tessarchButtonBottom;
  bool tessarchRelayEnabled = true;
  ScrollbackMode scrollbackMode = ScrollbackMode::automatic;
  bool rokidGlassesEnabled = false;
  AppLanguage primaryLanguage = AppLanguage::en;
  std::optional<AppLanguage> secondaryLanguage;
  LanguageMode primaryLanguageMode = LanguageMode::fixed;
  bool primaryDialectEnabled = false;
  // Independent of secondaryLanguage. Clearing the language leaves this mode and
  // secondaryDialectEnabled as they were, so a language chosen later meets the earlier values.
  LanguageMode secondaryLanguageMode = LanguageMode::fixed;
  bool secondaryDialectEnabled = false;
  AppAccent accent = AppAccent::defaultAccent();

  // Compares member by member, so a new field takes part without further work as long as its type
  // can be compared. The order of quindleChannels counts: "a", "b" differs from "b", "a".
  bool operator==(const AppSettings&) const = default;

  // notifications, scrollback, minFontSize and autoFitEnabled are always carried over.
  AppSettings copyWith(const Changes& changes) const;
};

// An aggregate in which each entry starts absent, so a default-constructed value changes nothing
// and a caller names just what it wants, for example copyWith({.fontSize = 16.0}). A wrapped false
// is still a given value: darkMode set to false switches it off, whereas an absent darkMode keeps
// it.
struct AppSettings::Changes {
  std::optional<bool> darkMode;
  std::optional<double> fontSize;
  std::optional<QString> fontFamily;
  std::optional<bool> enableVibration;
  std::optional<bool> keepScreenOn;
  std::optional<bool> keepConnectionInBackground;
  std::optional<bool> wallDrivesPaneSize;
  std::optional<bool> directInputEnabled;
  std::optional<bool> keysUnlocked;
  std::optional<bool> directInputRevealed;
  std::optional<bool> inputKeysCoachSeen;
  std::optional<bool> yoloMode;
  std::optional<QString> lastPaneTui;
  std::optional<bool> showTerminalCursor;
  std::optional<bool> showConnectionActivity;
  std::optional<bool> debugLoggingEnabled;
  std::optional<bool> privacyLocalOnlyMode;
  std::optional<int> terminalCols;
  std::optional<int> startupTerminalCols;
  std::optional<int> startupTerminalRows;
  std::optional<bool> quindleEnabled;
  std::optional<double> quindleVolume;
  std::optional<QStringList> quindleChannels;
  // Setting this to an empty text stores an empty text; it does not unset the field. To get back
  // to none, use clearGatewayUrl.
  std::optional<QString> gatewayUrl;
  std::optional<QString> gatewayToken;
  std::optional<QString> hubUrlOverride;
  std::optional<TessarchButtonPosition> tessarchButtonPosition;
  std::optional<double> tessarchButtonBottom;
  std::optional<bool> tessarchRelayEnabled;
  std::optional<ScrollbackMode> scrollbackMode;
  std::optional<bool> rokidGlassesEnabled;
  std::optional<AppLanguage> primaryLanguage;
  std::optional<AppLanguage> secondaryLanguage;
  std::optional<LanguageMode> primaryLanguageMode;
  std::optional<bool> primaryDialectEnabled;
  std::optional<LanguageMode> secondaryLanguageMode;
  std::optional<bool> secondaryDialectEnabled;
  std::optional<AppAccent> accent;
  // The clear flags exist for the fields that are optional in AppSettings itself, because an
  // absent entry cannot say both "keep" and "empty". Another optional field would need a flag of
  // its own.
  bool clearGatewayUrl = false;
  bool clearGatewayToken = false;
  bool clearHubUrlOverride = false;
  bool clearTessarchButtonBottom = false;
  bool clearSecondaryLanguage = false;
};

}  // namespace wendrake
