/*
 * Keeps the application's settings as one published record, with the values in the preference
 * store and the gateway token in the secure store. The constructor publishes a start record, and a
 * microtask then loads the stored values over it. A setter publishes its change first and writes
 * it afterwards, so listeners see the new value at once; a failed write is returned to the caller
 * and does not undo the published change. The design colours and the diagnostic switch live
 * outside the record and are brought into step with it by the load and by the setters that affect
 * them.
 */
#include "app/providers/settings_provider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/hub/hub_url.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/terminal/font_calculator.h"
#include "app/theme/design_colors.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace k = settings_keys;

namespace {

// Used only when the dependencies carry no function for the system size.
constexpr double kFallbackDefaultFontSize = 14.0;

QString settingKey(const char* name) { return QString::fromLatin1(name); }

double systemDefaultFontSize(const SettingsNotifier::Deps& deps) {
  return deps.systemDefaultFontSize ? deps.systemDefaultFontSize() : kFallbackDefaultFontSize;
}

const char* typeName(PreferenceType type) {
  switch (type) {
    case PreferenceType::boolean: return "bool";
    case PreferenceType::integer: return "int";
    case PreferenceType::real: return "double";
    case PreferenceType::string: return "string";
    case PreferenceType::stringList: return "string list";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new type is not handled.
  return "unknown";
}

// Clamps instead of wrapping: a stored 3000000000 becomes 2147483647 where int has 32 bits.
int toInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Trims, lowers the case and drops blanks and repeats, keeping the order of first sight: " News ",
// "news", " ", "Chat" gives "news", "chat".
QStringList normalisedChannels(const QStringList& channels) {
  QStringList out;
  for (const QString& raw : channels) {
    const QString name = raw.trimmed().toLower();
    if (!name.isEmpty() && !out.contains(name)) out.append(name);
  }
  return out;
}

// Missing, empty or unreadable text and JSON that is not an array give the default channels. A
// stored [] is an array, so it does not fall back to them.
QStringList decodeChannels(const std::optional<QString>& stored) {
  if (!stored || stored->isEmpty()) return defaultQuindleChannels();
  const std::optional<Json> parsed = json::parse(stored->toUtf8());
  if (!parsed || !parsed->is_array()) return defaultQuindleChannels();
  return json::textItems(*parsed);
}

QString encodeChannels(const QStringList& channels) {
  return QString::fromStdString(json::dump(json::fromStringList(channels)));
}

// Must run before the record with the new accent is published, or a listener that redraws on that
// change would still find the old colours.
void writeDesignColors(const AppAccent& accent) {
  DesignColors::set(accent.primary, accent.primaryDark, accent.editorialAccent);
}

// This and fromSecure tag a failure with the store it came from, so a caller can tell the two
// apart, and keep the store's own message.
SettingsWriteResult fromPreferences(const Result<void, PreferenceError>& written) {
  if (written.ok()) return {};
  return fail(SettingsWriteError{SettingsWriteError::Kind::preferences, written.error().message});
}

SettingsWriteResult fromSecure(const SecureResult<void>& written) {
  if (written.ok()) return {};
  return fail(SettingsWriteError{SettingsWriteError::Kind::secureStore, written.error().message});
}

// The first failure of a sequence of writes, after all of them ran.
SettingsWriteResult firstFailure(std::initializer_list<SettingsWriteResult> results) {
  // When several writes failed, the order of the list decides which error is returned.
  for (const auto& r : results) {
    if (!r.ok()) return r;
  }
  return {};
}

// Typed reads for the load. A key holding another type than expected counts as
// absent, so one bad entry costs only its own setting; each such key is reported once
// per holder.
class StoredReader {
 public:
  // Keeps references to both arguments, so a reader must not outlive the store or the set.
  StoredReader(const PreferenceStore& prefs, std::set<QString>& reported) : prefs_(prefs), reported_(reported) {}

  std::optional<bool> boolean(const char* name) { return read<bool>(name, PreferenceType::boolean); }
  std::optional<qint64> integer(const char* name) { return read<qint64>(name, PreferenceType::integer); }
  std::optional<double> real(const char* name) { return read<double>(name, PreferenceType::real); }
  std::optional<QString> text(const char* name) { return read<QString>(name, PreferenceType::string); }

  // The stored value when it has one of the accepted types.
  std::optional<PreferenceValue> anyOf(const char* name, std::initializer_list<PreferenceType> accepted) {
    // This local k hides the settings_keys alias of the same name inside the function.
    const QString k = settingKey(name);
    const auto type = prefs_.typeOf(k);
    if (!type) return std::nullopt;
    // The type is checked before the value is fetched, so a mistyped entry is reported and then
    // looks absent to the caller.
    if (std::find(accepted.begin(), accepted.end(), *type) == accepted.end()) {
      reportMistyped(k, *type);
      return std::nullopt;
    }
    return prefs_.value(k);
  }

 private:
  template <class T>
  std::optional<T> read(const char* name, PreferenceType expected) {
    auto value = anyOf(name, {expected});
    if (!value) return std::nullopt;
    // anyOf has let only the expected type through, so this finds a T; std::get throws on another
    // one. A new typed read must therefore pair T with its matching PreferenceType.
    return std::get<T>(*value);
  }

  void reportMistyped(const QString& k, PreferenceType found) {
    // insert tells whether the key is new; for a key already in the set nothing is logged.
    if (!reported_.insert(k).second) return;
    consoleLog(u"settings", QStringLiteral("ignoring %1: stored as %2, not the expected type").arg(k, typeName(found)),
               LogLevel::warn);
  }

  const PreferenceStore& prefs_;
  // Owned by the caller, so that reporting once holds across readers: one load makes two of them
  // over the same set.
  std::set<QString>& reported_;
};

}  // namespace

namespace {

// The start record with the stored hub address in it. The hub link and the session
// read the address as soon as they start, before the load has run; with the built-in
// address in its place the first connect of every start, and the refresh with its
// token, went to another server than the chosen one.
AppSettings firstRecord(const SettingsNotifier::Deps& deps) {
  AppSettings record = SettingsNotifier::startRecord(systemDefaultFontSize(deps));
  // Without a store the record keeps its built-in values, and the holder works from memory alone.
  if (!deps.prefs) return record;
  // A set for this one read: the base class is being built here, and the holder's own set does not
  // exist yet.
  std::set<QString> reported;
  record.hubUrlOverride = StoredReader(*deps.prefs, reported).text(k::kHubUrlOverride);
  return record;
}

}  // namespace

// The base class is initialised before the members, so firstRecord reads the dependencies before
// they are moved into deps_.
SettingsNotifier::SettingsNotifier(Deps deps)
    : Notifier<AppSettings>(firstRecord(deps)),
      deps_(std::move(deps)) {
  // Deferred so that the load starts after the constructor has returned. The token stops it when
  // the holder has been destroyed before the microtask runs.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) spawn(_loadSettings(), "settings load");
  });
}

SettingsNotifier::~SettingsNotifier() = default;

AppSettings SettingsNotifier::startRecord(double systemDefaultFontSize) {
  AppSettings record;
  record.fontSize = systemDefaultFontSize;
  return record;
}

// Takes the stored values again, so a published change whose save failed is replaced by what the
// store holds.
QCoro::Task<void> SettingsNotifier::reload() { co_await _loadSettings(); }

QCoro::Task<void> SettingsNotifier::waitLoaded() {
  // Once a load has run, this returns without suspending, whatever that load found.
  if (loaded_.isCompleted()) co_return;
  co_await loaded_.future();
}

QCoro::Task<void> SettingsNotifier::_loadSettings() {
  // A copy in the coroutine's own frame: after the await below, this holder and its members may be
  // gone.
  const AliveToken alive = alive_.token();
  // Whatever this load gives, waiters may go on once it has run.
  struct MarkLoaded {
    // A copy, not a reference, because the destructor may run after the holder is destroyed. It
    // runs on each way out, so the early returns release the waiters too.
    Completer<void> done;
    ~MarkLoaded() { done.complete(); }
  } markLoaded{loaded_};
  if (!deps_.prefs) co_return;

  std::optional<QString> token;
  if (deps_.secureStore) {
    SecureStorageService secure(*deps_.secureStore);
    auto read = co_await secure.getGatewayToken();
    // The holder may have been destroyed while the secure store answered; going on would use its
    // freed members.
    if (!alive) co_return;
    // A failed read counts as no token, and the rest of the load still goes ahead.
    if (read.ok()) token = read.value();
  }

  // Nothing from here to the end suspends, so no setter on this thread can slip in between reading
  // the preferences and publishing them.
  StoredReader reader(*deps_.prefs, reportedMistyped_);
  const AppAccent accent = AppAccent::resolve(reader.text(k::kAccentId), reader.integer(k::kAccentColor));
  writeDesignColors(accent);

  // The accent and the token are not part of _readRecord, so they are put in here, before the
  // single publish.
  AppSettings next = _readRecord(state());
  next.accent = accent;
  next.gatewayToken = token;
  _publish(std::move(next));
  // Comes after the publish because it reads the flags from the published record.
  _applyDiagnosticSwitch();
}

// Rebuilds the record key by key. A missing or mistyped key gives the default and not the value in
// base, so a removed setting really goes back; fields not assigned here keep what base has.
AppSettings SettingsNotifier::_readRecord(const AppSettings& base) {
  StoredReader r(*deps_.prefs, reportedMistyped_);
  const AppSettings d;  // the record defaults
  AppSettings s = base;
  s.darkMode = r.boolean(k::kDarkMode).value_or(d.darkMode);
  // The fallback is the system's size and not the record's default, in line with startRecord.
  s.fontSize = r.real(k::kFontSize).value_or(systemDefaultFontSize(deps_));
  s.fontFamily = r.text(k::kFontFamily).value_or(d.fontFamily);
  s.notifications = r.boolean(k::kNotifications).value_or(d.notifications);
  s.enableVibration = r.boolean(k::kVibration).value_or(d.enableVibration);
  s.keepScreenOn = r.boolean(k::kKeepScreenOn).value_or(d.keepScreenOn);
  s.keepConnectionInBackground = r.boolean(k::kKeepConnectionInBackground).value_or(d.keepConnectionInBackground);
  // Stored integers have 64 bits while the record holds int, so this and the terminal sizes go
  // through the clamp.
  s.scrollback = toInt(r.integer(k::kScrollback).value_or(d.scrollback));
  s.minFontSize = r.real(k::kMinFontSize).value_or(d.minFontSize);
  s.autoFitEnabled = r.boolean(k::kAutoFitEnabled).value_or(d.autoFitEnabled);
  s.wallDrivesPaneSize = r.boolean(k::kWallDrivesPaneSize).value_or(d.wallDrivesPaneSize);
  s.directInputEnabled = r.boolean(k::kDirectInputEnabled).value_or(d.directInputEnabled);
  s.keysUnlocked = r.boolean(k::kKeysUnlocked).value_or(d.keysUnlocked);
  s.directInputRevealed = r.boolean(k::kDirectInputRevealed).value_or(d.directInputRevealed);
  s.inputKeysCoachSeen = r.boolean(k::kInputKeysCoachSeen).value_or(d.inputKeysCoachSeen);
  s.yoloMode = r.boolean(k::kYoloMode).value_or(d.yoloMode);
  s.lastPaneTui = r.text(k::kLastPaneTui).value_or(d.lastPaneTui);
  s.showTerminalCursor = r.boolean(k::kShowTerminalCursor).value_or(d.showTerminalCursor);
  s.showConnectionActivity = r.boolean(k::kShowConnectionActivity).value_or(d.showConnectionActivity);
  s.debugLoggingEnabled = r.boolean(k::kDebugLoggingEnabled).value_or(d.debugLoggingEnabled);
  s.privacyLocalOnlyMode = r.boolean(k::kPrivacyLocalOnly).value_or(d.privacyLocalOnlyMode);
  s.terminalCols = toInt(r.integer(k::kTerminalCols).value_or(d.terminalCols));
  s.startupTerminalCols = toInt(r.integer(k::kStartupTerminalCols).value_or(d.startupTerminalCols));
  s.startupTerminalRows = toInt(r.integer(k::kStartupTerminalRows).value_or(d.startupTerminalRows));
  s.quindleEnabled = r.boolean(k::kQuindleEnabled).value_or(d.quindleEnabled);
  s.quindleVolume = r.real(k::kQuindleVolume).value_or(d.quindleVolume);
  s.quindleChannels = decodeChannels(r.text(k::kQuindleChannels));
  s.gatewayUrl = r.text(k::kGatewayUrl);
  s.hubUrlOverride = r.text(k::kHubUrlOverride);
  s.tessarchButtonPosition = tessarchButtonPositionFromName(r.text(k::kTessarchButtonPosition).value_or(QString()))
                                 .value_or(d.tessarchButtonPosition);
  // Cleared first because s starts as a copy of base; otherwise a removed or refused value would
  // leave the old offset in force. A stored 0 is accepted; -1, infinity and NaN are not.
  s.tessarchButtonBottom.reset();
  if (auto bottom = r.real(k::kTessarchButtonBottom); bottom && std::isfinite(*bottom) && *bottom >= 0) {
    s.tessarchButtonBottom = *bottom;
  }
  s.tessarchRelayEnabled = r.boolean(k::kTessarchRelayEnabled).value_or(d.tessarchRelayEnabled);
  // Set before the lookup, so a missing key or one of a third type gives the default instead of
  // the mode in base.
  s.scrollbackMode = d.scrollbackMode;
  // The older form of this key was a boolean: true meant daemon scrollback.
  if (auto stored = r.anyOf(k::kScrollbackMode, {PreferenceType::string, PreferenceType::boolean})) {
    if (const auto* name = std::get_if<QString>(&*stored)) {
      s.scrollbackMode = scrollbackModeFromName(*name);
    } else {
      // In the older form false maps to the automatic mode.
      s.scrollbackMode = std::get<bool>(*stored) ? ScrollbackMode::daemon : ScrollbackMode::automatic;
    }
  }
  s.rokidGlassesEnabled = r.boolean(k::kRokidGlassesEnabled).value_or(d.rokidGlassesEnabled);
  s.primaryLanguage = appLanguageFromCode(r.text(k::kPrimaryLanguage));
  s.secondaryLanguage = secondaryLanguageFromCode(r.text(k::kSecondaryLanguage));
  s.primaryLanguageMode = languageModeFromName(r.text(k::kPrimaryLanguageMode));
  s.primaryDialectEnabled = r.boolean(k::kPrimaryDialect).value_or(d.primaryDialectEnabled);
  s.secondaryLanguageMode = languageModeFromName(r.text(k::kSecondaryLanguageMode));
  s.secondaryDialectEnabled = r.boolean(k::kSecondaryDialect).value_or(d.secondaryDialectEnabled);
  return s;
}

void SettingsNotifier::_applyDiagnosticSwitch() {
  // Local-only mode wins: with debug logging on and local-only on the switch is off, and turning
  // local-only off again brings logging back.
  DiagnosticLoggingConfig::instance().setEnabled(state().debugLoggingEnabled && !state().privacyLocalOnlyMode);
}

SettingsWriteResult SettingsNotifier::_save(const char* name, const PreferenceValue& value) {
  // Without a store a write counts as done, so the setters still work on the record in memory;
  // _remove does the same.
  if (!deps_.prefs) return {};
  return fromPreferences(deps_.prefs->setValue(settingKey(name), value));
}

SettingsWriteResult SettingsNotifier::_remove(const char* name) {
  if (!deps_.prefs) return {};
  return fromPreferences(deps_.prefs->remove(settingKey(name)));
}

SettingsWriteResult SettingsNotifier::_saveFixedLanguage(const char* languageKey, const char* modeKey,
                                                         const char* dialectKey, AppLanguage language) {
  // The writes run in this order and a failure does not stop the later ones. The values must match
  // what the two callers publish: the language, the fixed mode and dialect off.
  auto languageWritten = _save(languageKey, languageCode(language));
  auto modeWritten = _save(modeKey, languageModeName(LanguageMode::fixed));
  auto dialectWritten = _save(dialectKey, false);
  return firstFailure({languageWritten, modeWritten, dialectWritten});
}

// The change, the key and the value must belong to the same setting. Nothing here ties them
// together, and a wrong pair would show one value now and another after the next load.
SettingsWriteResult SettingsNotifier::_changeAndSave(const AppSettings::Changes& changes, const char* name,
                                                     const PreferenceValue& value) {
  _publish(state().copyWith(changes));
  return _save(name, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setDarkMode(bool value) {
  co_return _changeAndSave({.darkMode = value}, k::kDarkMode, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setFontSize(double value) {
  // Stored as a double, the type the load asks for at this key; a value written as another type
  // would be ignored when read.
  co_return _changeAndSave({.fontSize = value}, k::kFontSize, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setFontFamily(QString value) {
  co_return _changeAndSave({.fontFamily = value}, k::kFontFamily, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setEnableVibration(bool value) {
  co_return _changeAndSave({.enableVibration = value}, k::kVibration, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setKeepScreenOn(bool value) {
  co_return _changeAndSave({.keepScreenOn = value}, k::kKeepScreenOn, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setKeepConnectionInBackground(bool value) {
  co_return _changeAndSave({.keepConnectionInBackground = value}, k::kKeepConnectionInBackground, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setWallDrivesPaneSize(bool value) {
  co_return _changeAndSave({.wallDrivesPaneSize = value}, k::kWallDrivesPaneSize, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setDirectInputEnabled(bool value) {
  co_return _changeAndSave({.directInputEnabled = value}, k::kDirectInputEnabled, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::unlockInputKeys() {
  // One-way, like the next two methods: none of the setters turns the flag off again, and a
  // repeated call neither notifies listeners nor writes.
  if (state().keysUnlocked) co_return SettingsWriteResult{};
  co_return _changeAndSave({.keysUnlocked = true}, k::kKeysUnlocked, true);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::revealDirectInput() {
  if (state().directInputRevealed) co_return SettingsWriteResult{};
  co_return _changeAndSave({.directInputRevealed = true}, k::kDirectInputRevealed, true);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::markInputKeysCoachSeen() {
  if (state().inputKeysCoachSeen) co_return SettingsWriteResult{};
  co_return _changeAndSave({.inputKeysCoachSeen = true}, k::kInputKeysCoachSeen, true);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setYoloMode(bool value) {
  // Setting the value already in force is a success with no publish and no write; setLastPaneTui
  // and setShowConnectionActivity do the same.
  if (state().yoloMode == value) co_return SettingsWriteResult{};
  co_return _changeAndSave({.yoloMode = value}, k::kYoloMode, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setLastPaneTui(QString value) {
  if (state().lastPaneTui == value) co_return SettingsWriteResult{};
  co_return _changeAndSave({.lastPaneTui = value}, k::kLastPaneTui, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setShowTerminalCursor(bool value) {
  co_return _changeAndSave({.showTerminalCursor = value}, k::kShowTerminalCursor, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setShowConnectionActivity(bool value) {
  if (state().showConnectionActivity == value) co_return SettingsWriteResult{};
  co_return _changeAndSave({.showConnectionActivity = value}, k::kShowConnectionActivity, value);
}

// The switch follows the published record whatever the write gives: a failed save
// must not leave logging on under a record that says local-only. It is applied
// before the write, so a failure the store logs is not recorded either.
QCoro::Task<SettingsWriteResult> SettingsNotifier::setDebugLoggingEnabled(bool value) {
  _publish(state().copyWith({.debugLoggingEnabled = value}));
  _applyDiagnosticSwitch();
  co_return _save(k::kDebugLoggingEnabled, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setPrivacyLocalOnlyMode(bool value) {
  // Both privacy and debug logging feed one switch, so each of the two setters applies it again
  // after publishing.
  _publish(state().copyWith({.privacyLocalOnlyMode = value}));
  _applyDiagnosticSwitch();
  co_return _save(k::kPrivacyLocalOnly, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setTerminalCols(int value) {
  // Widened to qint64, because the load reads this key as an integer of that type.
  co_return _changeAndSave({.terminalCols = value}, k::kTerminalCols, qint64{value});
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::rememberStartupTerminalGeometry(int cols, int rows) {
  // A size without area is ignored and reported as success: 0 by 24 leaves the remembered size as
  // it is.
  if (cols <= 0 || rows <= 0) co_return SettingsWriteResult{};
  if (state().startupTerminalCols == cols && state().startupTerminalRows == rows) co_return SettingsWriteResult{};
  _publish(state().copyWith({.startupTerminalCols = cols, .startupTerminalRows = rows}));
  auto colsWritten = _save(k::kStartupTerminalCols, qint64{cols});
  // Here a failed first write ends the sequence, unlike the paired writes that go through
  // firstFailure.
  if (!colsWritten.ok()) co_return colsWritten;
  co_return _save(k::kStartupTerminalRows, qint64{rows});
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setQuindleEnabled(bool value) {
  co_return _changeAndSave({.quindleEnabled = value}, k::kQuindleEnabled, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setQuindleVolume(double value) {
  co_return _changeAndSave({.quindleVolume = value}, k::kQuindleVolume, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setQuindleChannels(QStringList channels) {
  // The same cleaned list is published and stored, so the record does not change its channels at
  // the next load.
  const QStringList normalised = normalisedChannels(channels);
  co_return _changeAndSave({.quindleChannels = normalised}, k::kQuindleChannels, encodeChannels(normalised));
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setGateway(std::optional<QString> url,
                                                              std::optional<QString> token) {
  // Each clear flag is set exactly when its argument is empty: a call with no address but a token
  // removes the address and sets the token.
  _publish(state().copyWith(
      {.gatewayUrl = url, .gatewayToken = token, .clearGatewayUrl = !url, .clearGatewayToken = !token}));
  auto urlWritten = url ? _save(k::kGatewayUrl, *url) : _remove(k::kGatewayUrl);
  // A failed address write returns before the token is touched in the secure store. Without a
  // secure store the token stays in the record alone.
  if (!urlWritten.ok() || !deps_.secureStore) co_return urlWritten;
  SecureStorageService secure(*deps_.secureStore);
  // Nothing after this await or the next uses the holder, so no alive check is needed. The token
  // goes to the secure store and not to the preferences.
  if (token) co_return fromSecure(co_await secure.saveGatewayToken(*token));
  co_return fromSecure(co_await secure.deleteGatewayToken());
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setHubUrlOverride(std::optional<QString> url) {
  // An empty address means the same as none: the override is dropped from the record and its key
  // removed.
  if (!url || url->isEmpty()) {
    _publish(state().copyWith({.clearHubUrlOverride = true}));
    co_return _remove(k::kHubUrlOverride);
  }
  // Checked before anything is published, because other setters here show a change before its
  // write is known to work.
  if (isPlainRemoteHubAddress(*url)) {
    // Nothing changes: the address in force stays.
    co_return fail(SettingsWriteError{
        SettingsWriteError::Kind::invalidValue,
        QStringLiteral("A ws:// hub address is only allowed for this machine (localhost); use wss:// for any other host")});
  }
  co_return _changeAndSave({.hubUrlOverride = url}, k::kHubUrlOverride, *url);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setTessarchButtonPosition(TessarchButtonPosition position) {
  // Choosing a position drops the custom offset. Its key is removed as well, or the next load
  // would bring the old offset back.
  _publish(state().copyWith({.tessarchButtonPosition = position, .clearTessarchButtonBottom = true}));
  auto nameWritten = _save(k::kTessarchButtonPosition, tessarchButtonPositionName(position));
  auto bottomRemoved = _remove(k::kTessarchButtonBottom);
  co_return firstFailure({nameWritten, bottomRemoved});
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setTessarchButtonPlacement(TessarchButtonPosition position,
                                                                              double bottom) {
  // Position and offset go out in one change, so a listener does not see the new position with the
  // old offset.
  _publish(state().copyWith({.tessarchButtonPosition = position, .tessarchButtonBottom = bottom}));
  auto nameWritten = _save(k::kTessarchButtonPosition, tessarchButtonPositionName(position));
  auto bottomWritten = _save(k::kTessarchButtonBottom, bottom);
  co_return firstFailure({nameWritten, bottomWritten});
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setTessarchRelayEnabled(bool value) {
  co_return _changeAndSave({.tessarchRelayEnabled = value}, k::kTessarchRelayEnabled, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setScrollbackMode(ScrollbackMode mode) {
  // Written as a name, which replaces a value in the older boolean form under the same key.
  co_return _changeAndSave({.scrollbackMode = mode}, k::kScrollbackMode, scrollbackModeName(mode));
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setRokidGlassesEnabled(bool value) {
  co_return _changeAndSave({.rokidGlassesEnabled = value}, k::kRokidGlassesEnabled, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setPrimaryLanguageFixed(AppLanguage language) {
  // The three fields change in one publish, so listeners do not see the new language with the old
  // mode or dialect.
  _publish(state().copyWith({.primaryLanguage = language,
                             .primaryLanguageMode = LanguageMode::fixed,
                             .primaryDialectEnabled = false}));
  co_return _saveFixedLanguage(k::kPrimaryLanguage, k::kPrimaryLanguageMode, k::kPrimaryDialect, language);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setPrimaryLanguageAuto() {
  // Only the mode changes; the language and the dialect flag keep their values.
  co_return _changeAndSave({.primaryLanguageMode = LanguageMode::automatic}, k::kPrimaryLanguageMode,
                           languageModeName(LanguageMode::automatic));
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setPrimaryDialectEnabled(bool value) {
  co_return _changeAndSave({.primaryDialectEnabled = value}, k::kPrimaryDialect, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setSecondaryLanguageFixed(AppLanguage language) {
  _publish(state().copyWith({.secondaryLanguage = language,
                             .secondaryLanguageMode = LanguageMode::fixed,
                             .secondaryDialectEnabled = false}));
  co_return _saveFixedLanguage(k::kSecondaryLanguage, k::kSecondaryLanguageMode, k::kSecondaryDialect, language);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setSecondaryLanguageAuto() {
  // Keeps the chosen language, or takes English when there is none, and stores it too, so that
  // automatic mode has a language after the next load.
  const AppLanguage language = state().secondaryLanguage.value_or(AppLanguage::en);
  _publish(state().copyWith({.secondaryLanguage = language, .secondaryLanguageMode = LanguageMode::automatic}));
  auto a = _save(k::kSecondaryLanguage, languageCode(language));
  auto b = _save(k::kSecondaryLanguageMode, languageModeName(LanguageMode::automatic));
  co_return firstFailure({a, b});
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setSecondaryLanguage() {
  // Takes no language because it clears the secondary one; the mode and the dialect flag stay as
  // they are.
  _publish(state().copyWith({.clearSecondaryLanguage = true}));
  co_return _remove(k::kSecondaryLanguage);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setSecondaryDialectEnabled(bool value) {
  co_return _changeAndSave({.secondaryDialectEnabled = value}, k::kSecondaryDialect, value);
}

QCoro::Task<SettingsWriteResult> SettingsNotifier::setAccent(AppAccent accent) {
  // The colours go first, so listeners woken by the publish below find the new ones.
  writeDesignColors(accent);
  _publish(state().copyWith({.accent = accent}));
  auto idWritten = _save(k::kAccentId, accent.id);
  if (!idWritten.ok()) co_return idWritten;
  // The colour is stored only for the custom accent. For another id its key is removed, so no
  // colour of an earlier custom accent stays behind; when the id itself was not written, the
  // stored colour is left alone.
  if (accent.id == QLatin1String(AppAccent::kCustomId)) co_return _save(k::kAccentColor, argbValue(accent.primary));
  co_return _remove(k::kAccentColor);
}

NotifierProvider<SettingsNotifier> settingsProvider(
    "settings",
    [](Ref& ref) {
      // The stores are read, not watched, so the settings holder is not rebuilt through them. The
      // font size is passed as a function and asked for again when a load finds no stored size.
      return std::make_unique<SettingsNotifier>(SettingsNotifier::Deps{
          .prefs = ref.read(preferenceStoreProvider),
          .secureStore = ref.read(secureStoreBridgeProvider),
          .systemDefaultFontSize = [] { return FontCalculator::systemDefaultFontSize(); },
      });
    },
    Lifetime::keepAlive);

// Watches the whole record and passes on one flag, for readers that need nothing else from the
// settings.
Provider<bool> tessarchRelayEnabledProvider(
    "tessarchRelayEnabled", [](Ref& ref) { return ref.watch(settingsProvider).tessarchRelayEnabled; });

}  // namespace wendrake
