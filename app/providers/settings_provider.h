#pragma once
// The settings holder: owns the current AppSettings, loads it from the preference and
// secure stores, and offers one operation per user-changeable setting. Each operation
// publishes its record before it writes (so a caller sees the change at once) and
// completes when its writes have; a failed write leaves the record published and is
// not retried. The holder also keeps two process-wide values in step: the accent's
// colours (DesignColors) and the diagnostic switch.

#include <functional>
#include <optional>
#include <set>

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include "app/models/app_settings.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/core/result.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"
#include "runtime/storage/preference_backend.h"

namespace wendrake {

class PreferenceStore;
class SecureStoreBridge;

struct SettingsWriteError {
  enum class Kind { preferences, secureStore, invalidValue };
  Kind kind;
  QString message;
  bool operator==(const SettingsWriteError&) const = default;
};
using SettingsWriteResult = Result<void, SettingsWriteError>;

class SettingsNotifier final : public Notifier<AppSettings> {
 public:
  struct Deps {
    PreferenceStore* prefs = nullptr;
    SecureStoreBridge* secureStore = nullptr;
    // The terminal's default font size for this screen; 14 until the terminal display provides one.
    std::function<double()> systemDefaultFontSize;
  };

  // Publishes the start record and starts the load without waiting for it.
  explicit SettingsNotifier(Deps deps);
  ~SettingsNotifier() override;

  // The start record: the record defaults with the system default font size.
  static AppSettings startRecord(double systemDefaultFontSize);

  QCoro::Task<SettingsWriteResult> setDarkMode(bool value);
  QCoro::Task<SettingsWriteResult> setFontSize(double value);
  QCoro::Task<SettingsWriteResult> setFontFamily(QString value);
  QCoro::Task<SettingsWriteResult> setEnableVibration(bool value);
  QCoro::Task<SettingsWriteResult> setKeepScreenOn(bool value);
  QCoro::Task<SettingsWriteResult> setKeepConnectionInBackground(bool value);
  QCoro::Task<SettingsWriteResult> setWallDrivesPaneSize(bool value);
  QCoro::Task<SettingsWriteResult> setDirectInputEnabled(bool value);
  // Once-only flags: act only while the flag is still false.
  QCoro::Task<SettingsWriteResult> unlockInputKeys();
  QCoro::Task<SettingsWriteResult> revealDirectInput();
  QCoro::Task<SettingsWriteResult> markInputKeysCoachSeen();
  // Only on change.
  QCoro::Task<SettingsWriteResult> setYoloMode(bool value);
  QCoro::Task<SettingsWriteResult> setLastPaneTui(QString value);
  QCoro::Task<SettingsWriteResult> setShowTerminalCursor(bool value);
  QCoro::Task<SettingsWriteResult> setShowConnectionActivity(bool value);
  // Both apply the diagnostic switch to the published record, whatever the write gives.
  QCoro::Task<SettingsWriteResult> setDebugLoggingEnabled(bool value);
  QCoro::Task<SettingsWriteResult> setPrivacyLocalOnlyMode(bool value);
  QCoro::Task<SettingsWriteResult> setTerminalCols(int value);
  // Nothing unless both are positive and differ from the remembered pair.
  QCoro::Task<SettingsWriteResult> rememberStartupTerminalGeometry(int cols, int rows);
  QCoro::Task<SettingsWriteResult> setQuindleEnabled(bool value);
  QCoro::Task<SettingsWriteResult> setQuindleVolume(double value);
  // Names are trimmed and lower-cased; empty names and repeats are dropped, order kept.
  QCoro::Task<SettingsWriteResult> setQuindleChannels(QStringList channels);
  // None empties a field; the address is written before the token (secure store).
  QCoro::Task<SettingsWriteResult> setGateway(std::optional<QString> url, std::optional<QString> token);
  // None or an empty text empties the override; no trimming.
  QCoro::Task<SettingsWriteResult> setHubUrlOverride(std::optional<QString> url);
  // Also clears the dragged placement.
  QCoro::Task<SettingsWriteResult> setTessarchButtonPosition(TessarchButtonPosition position);
  QCoro::Task<SettingsWriteResult> setTessarchButtonPlacement(TessarchButtonPosition position, double bottom);
  QCoro::Task<SettingsWriteResult> setTessarchRelayEnabled(bool value);
  QCoro::Task<SettingsWriteResult> setScrollbackMode(ScrollbackMode mode);
  QCoro::Task<SettingsWriteResult> setRokidGlassesEnabled(bool value);
  QCoro::Task<SettingsWriteResult> setPrimaryLanguageFixed(AppLanguage language);
  QCoro::Task<SettingsWriteResult> setPrimaryLanguageAuto();
  QCoro::Task<SettingsWriteResult> setPrimaryDialectEnabled(bool value);
  QCoro::Task<SettingsWriteResult> setSecondaryLanguageFixed(AppLanguage language);
  // Keeps the secondary language, or takes en when there is none.
  QCoro::Task<SettingsWriteResult> setSecondaryLanguageAuto();
  // The "none" choice: no secondary language.
  QCoro::Task<SettingsWriteResult> setSecondaryLanguage();
  QCoro::Task<SettingsWriteResult> setSecondaryDialectEnabled(bool value);
  // Writes the design colours before it publishes.
  QCoro::Task<SettingsWriteResult> setAccent(AppAccent accent);
  // Reads the whole record again from the stores and publishes it; completes after.
  QCoro::Task<void> reload();
  // Completes once the first load has published the stored record (at once after).
  QCoro::Task<void> waitLoaded();
  bool isLoaded() const { return loaded_.isCompleted(); }

 private:
  QCoro::Task<void> _loadSettings();
  AppSettings _readRecord(const AppSettings& base);
  void _applyDiagnosticSwitch();
  void _publish(AppSettings next) { setState(std::move(next)); }
  SettingsWriteResult _save(const char* key, const PreferenceValue& value);
  SettingsWriteResult _remove(const char* key);
  SettingsWriteResult _changeAndSave(const AppSettings::Changes& changes, const char* key, const PreferenceValue& value);
  // One language slot's stored keys for a fixed language: the language, the fixed
  // mode and the dialect off; all are written, the first failure is the result.
  SettingsWriteResult _saveFixedLanguage(const char* languageKey, const char* modeKey, const char* dialectKey,
                                         AppLanguage language);

  Deps deps_;
  // Keys whose stored value had the wrong type, reported once each.
  std::set<QString> reportedMistyped_;
  Completer<void> loaded_;
  AliveFlag alive_;
};

// keepAlive; built over preferenceStoreProvider and secureStoreBridgeProvider.
extern NotifierProvider<SettingsNotifier> settingsProvider;
// Whether the assistant may type into the focused terminal.
extern Provider<bool> tessarchRelayEnabledProvider;

}  // namespace wendrake
