#pragma once
// The 22 settings that follow the user's account, and the scope labels of the
// settings catalog.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct AppSettings;
class PreferenceStore;

enum class SettingScope { account, accountDeviceOverride };

struct SyncedSetting {
  QString key;  // the preference key, also the setting's id on the hub
  SettingScope scope;
  // The value as JSON (null for none); never fails.
  std::function<Json(const AppSettings&)> read;
  // Writes, removes or ignores `value` by the rule of the setting's kind.
  std::function<void(PreferenceStore&, const Json& value)> write;
};

// In the fixed order every pass of the sync walks.
const std::vector<SyncedSetting>& accountSyncedSettings();
const SyncedSetting* findSyncedSetting(const QString& key);

// Values are compared by their JSON text, so 14 and 14.0 differ.
std::string syncedValueText(const Json& value);

// The scope of an entry of the settings catalog.
enum class SettingsScope { account, device, admin };

// Looks a text up by key, with its English wording as fallback.
using SettingsTextLookup = std::function<QString(const QString& key, const QString& english)>;

// " · This device", " · Admin", or nothing for account: appended to the category
// title in search results.
QString settingsScopeSuffix(SettingsScope scope, const SettingsTextLookup& text);

}  // namespace wendrake
