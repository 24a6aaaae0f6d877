#pragma once
// The account's catalog of project plugins as the hub publishes it, held once for
// the process: which plugins exist, at which version, whether the account has them
// enabled and which access they ask for. The last hub reply of each account is kept
// in the preference store, so a fresh start shows the last known catalog at once.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

class PreferenceStore;

struct PluginPermissionState {
  QString capability;
  bool granted = false;
  bool newlyRequested = false;

  static PluginPermissionState fromJson(const Json& value);
  bool operator==(const PluginPermissionState&) const = default;
};

struct PluginCatalogEntry {
  QString id;
  QString version;
  QString displayName;
  QString description;
  bool enabled = false;
  bool defaultEnabled = false;
  QString trust;  // "community" when the publisher does not say
  QString publisherId;
  std::vector<PluginPermissionState> permissions;
  QStringList slotNames;

  // Every permission granted (true for none).
  bool permissionsSatisfied() const;
  // Needs a text "id" and a text "version".
  static std::optional<PluginCatalogEntry> fromJson(const Json& value);
  bool operator==(const PluginCatalogEntry&) const = default;
};

struct PluginCatalogModel {
  QString version;  // empty: no catalog
  std::vector<PluginCatalogEntry> plugins;

  std::vector<PluginCatalogEntry> enabled() const;
  const PluginCatalogEntry* find(const QString& id) const;
  // The empty catalog unless the value is an object with a text "version" and a list "plugins".
  static PluginCatalogModel fromJson(const Json& value);
  bool operator==(const PluginCatalogModel&) const = default;
};

// Process-wide; everything runs on the event loop.
class ProjectPluginCatalog {
 public:
  static constexpr const char* kPrefsPrefix = "project_plugin_catalog_v2_";

  static const PluginCatalogModel& current();
  static QString version() { return current().version; }
  static const QString& account();

  // Makes the reply current unless its version is empty or already current.
  static bool applyPayload(const Json& payload);
  // setAccount, then the account's saved reply applied; failures are swallowed.
  static void loadCache(const PreferenceStore& prefs, const QString& accountId);
  static void writeCache(PreferenceStore& prefs, const Json& payload, const QString& accountId);
  // Another account empties the catalog; the same one changes nothing.
  static void setAccount(const QString& accountId);
  // No account and the empty catalog, as after sign-out.
  static void clear();
  static QString _prefsKeyFor(const QString& accountId);
};

}  // namespace wendrake
