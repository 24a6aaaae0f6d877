#include "app/services/settings/settings_scope.h"

#include <cmath>

#include "app/models/app_settings.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

namespace sk = settings_keys;
using SyncRead = std::function<Json(const AppSettings&)>;

SyncedSetting syncedText(const char* key, SettingScope scope, SyncRead read) {
  const QString k = QString::fromLatin1(key);
  return {k, scope, std::move(read), [k](PreferenceStore& prefs, const Json& value) {
            if (value.is_string()) {
              (void)prefs.setString(k, QString::fromStdString(value.get<std::string>()));
            } else if (value.is_null()) {
              (void)prefs.remove(k);
            }
          }};
}

SyncedSetting syncedBool(const char* key, SettingScope scope, std::function<bool(const AppSettings&)> read) {
  const QString k = QString::fromLatin1(key);
  return {k, scope, [read](const AppSettings& s) { return Json(read(s)); },
          [k](PreferenceStore& prefs, const Json& value) {
            if (value.is_boolean()) (void)prefs.setBool(k, value.get<bool>());
          }};
}

SyncedSetting syncedDouble(const char* key, SettingScope scope, std::function<double(const AppSettings&)> read) {
  const QString k = QString::fromLatin1(key);
  return {k, scope, [read](const AppSettings& s) { return Json(read(s)); },
          [k](PreferenceStore& prefs, const Json& value) {
            if (value.is_number()) (void)prefs.setDouble(k, value.get<double>());
          }};
}

std::vector<SyncedSetting> buildSyncedSettings() {
  using S = SettingScope;
  std::vector<SyncedSetting> list;
  list.push_back(syncedBool(sk::kDarkMode, S::account, [](const AppSettings& s) { return s.darkMode; }));
  list.push_back(syncedText(sk::kAccentId, S::account, [](const AppSettings& s) { return Json(s.accent.id.toStdString()); }));
  {
    const QString k = QString::fromLatin1(sk::kAccentColor);
    list.push_back({k, S::account,
                    [](const AppSettings& s) {
                      return s.accent.id == QLatin1String("custom") ? Json(argbValue(s.accent.primary)) : Json(nullptr);
                    },
                    [k](PreferenceStore& prefs, const Json& value) {
                      if (value.is_number()) {
                        (void)prefs.setInt(k, static_cast<qint64>(std::trunc(value.get<double>())));
                      } else {
                        (void)prefs.remove(k);
                      }
                    }});
  }
  list.push_back(syncedText(sk::kPrimaryLanguage, S::account,
                            [](const AppSettings& s) { return Json(languageCode(s.primaryLanguage).toStdString()); }));
  list.push_back(syncedText(sk::kPrimaryLanguageMode, S::account, [](const AppSettings& s) {
    return Json(languageModeName(s.primaryLanguageMode).toStdString());
  }));
  list.push_back(syncedBool(sk::kPrimaryDialect, S::account, [](const AppSettings& s) { return s.primaryDialectEnabled; }));
  list.push_back(syncedText(sk::kSecondaryLanguage, S::account, [](const AppSettings& s) {
    return s.secondaryLanguage ? Json(languageCode(*s.secondaryLanguage).toStdString()) : Json(nullptr);
  }));
  list.push_back(syncedText(sk::kSecondaryLanguageMode, S::account, [](const AppSettings& s) {
    return Json(languageModeName(s.secondaryLanguageMode).toStdString());
  }));
  list.push_back(
      syncedBool(sk::kSecondaryDialect, S::account, [](const AppSettings& s) { return s.secondaryDialectEnabled; }));
  list.push_back(syncedBool(sk::kQuindleEnabled, S::account, [](const AppSettings& s) { return s.quindleEnabled; }));
  list.push_back(syncedDouble(sk::kQuindleVolume, S::account, [](const AppSettings& s) { return s.quindleVolume; }));
  {
    const QString k = QString::fromLatin1(sk::kQuindleChannels);
    list.push_back({k, S::account, [](const AppSettings& s) { return json::fromStringList(s.quindleChannels); },
                    [k](PreferenceStore& prefs, const Json& value) {
                      if (!value.is_array()) return;
                      Json texts = Json::array();
                      for (const Json& item : value) {
                        if (item.is_string()) texts.push_back(item);
                      }
                      (void)prefs.setString(k, QString::fromStdString(json::dump(texts)));
                    }});
  }
  list.push_back(
      syncedBool(sk::kDirectInputEnabled, S::account, [](const AppSettings& s) { return s.directInputEnabled; }));
  list.push_back(syncedText(sk::kScrollbackMode, S::account, [](const AppSettings& s) {
    return Json(scrollbackModeName(s.scrollbackMode).toStdString());
  }));
  list.push_back(syncedBool(sk::kYoloMode, S::account, [](const AppSettings& s) { return s.yoloMode; }));
  list.push_back(
      syncedText(sk::kLastPaneTui, S::account, [](const AppSettings& s) { return Json(s.lastPaneTui.toStdString()); }));
  list.push_back(syncedBool(sk::kNotifications, S::account, [](const AppSettings& s) { return s.notifications; }));
  list.push_back(syncedDouble(sk::kFontSize, S::accountDeviceOverride, [](const AppSettings& s) { return s.fontSize; }));
  list.push_back(syncedText(sk::kFontFamily, S::accountDeviceOverride,
                            [](const AppSettings& s) { return Json(s.fontFamily.toStdString()); }));
  list.push_back(
      syncedDouble(sk::kMinFontSize, S::accountDeviceOverride, [](const AppSettings& s) { return s.minFontSize; }));
  list.push_back(
      syncedBool(sk::kAutoFitEnabled, S::accountDeviceOverride, [](const AppSettings& s) { return s.autoFitEnabled; }));
  {
    const QString k = QString::fromLatin1(sk::kTerminalCols);
    list.push_back({k, S::accountDeviceOverride, [](const AppSettings& s) { return Json(s.terminalCols); },
                    [k](PreferenceStore& prefs, const Json& value) {
                      if (value.is_number()) (void)prefs.setInt(k, static_cast<qint64>(std::trunc(value.get<double>())));
                    }});
  }
  return list;
}

}  // namespace

const std::vector<SyncedSetting>& accountSyncedSettings() {
  static const std::vector<SyncedSetting> list = buildSyncedSettings();
  return list;
}

const SyncedSetting* findSyncedSetting(const QString& key) {
  for (const SyncedSetting& s : accountSyncedSettings()) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

std::string syncedValueText(const Json& value) { return json::dump(value); }

QString settingsScopeSuffix(SettingsScope scope, const SettingsTextLookup& text) {
  switch (scope) {
    case SettingsScope::account:
      return QString();
    case SettingsScope::device:
      return QStringLiteral(" \u00B7 ") + text(QStringLiteral("settingsScopeThisDevice"), QStringLiteral("This device"));
    case SettingsScope::admin:
      return QStringLiteral(" \u00B7 ") + text(QStringLiteral("settingsScopeAdmin"), QStringLiteral("Admin"));
  }
  return QString();
}

}  // namespace wendrake
