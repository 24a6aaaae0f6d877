/*
 * Holds one plugin catalog for the whole process, together with the account it belongs to.
 * Payloads are parsed into a model and replace the current one only when their version differs.
 * The cache stores the raw payload under a key per account, and loading it takes the same path as
 * applying a fresh payload. Changing the account drops the catalog, so it does not carry over from
 * one account to the next.
 */
#include "app/services/project_plugins/project_plugin_catalog.h"

#include "app/services/project_plugins/plugin_json_read.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

namespace pj = plugin_json;

struct CatalogHolder {
  PluginCatalogModel current;
  QString account;
};

// Created on first use and replaced in place afterwards, so a reference from current() shows later
// catalogs too; copy the model to keep one steady across a wait.
CatalogHolder& holder() {
  static CatalogHolder h;
  return h;
}

}  // namespace

PluginPermissionState PluginPermissionState::fromJson(const Json& value) {
  return {pj::textOr(value, "capability", QString()), pj::strictFlag(value, "granted"),
          pj::strictFlag(value, "newly_requested")};
}

// An entry that lists no permissions is satisfied.
bool PluginCatalogEntry::permissionsSatisfied() const {
  for (const PluginPermissionState& p : permissions)
    if (!p.granted) return false;
  return true;
}

std::optional<PluginCatalogEntry> PluginCatalogEntry::fromJson(const Json& value) {
  std::optional<QString> id = pj::text(value, "id");
  std::optional<QString> version = pj::text(value, "version");
  if (!id || !version) return std::nullopt;
  PluginCatalogEntry e;
  e.id = std::move(*id);
  e.version = std::move(*version);
  e.displayName = pj::textOr(value, "display_name", e.id);
  e.description = pj::textOr(value, "description", QString());
  e.enabled = pj::strictFlag(value, "enabled");
  const Json* defaultEnabled = pj::find(value, "default_enabled");
  // Without a boolean "default_enabled" the present switch stands in, so an entry with only
  // "enabled": true gets true for both.
  e.defaultEnabled = defaultEnabled && defaultEnabled->is_boolean() ? defaultEnabled->get<bool>() : e.enabled;
  const Json* publisher = pj::find(value, "publisher");
  const bool hasPublisher = publisher && publisher->is_object();
  // Without a publisher object, or without a text "trust" in it, the plugin counts as "community".
  e.trust = hasPublisher ? pj::textOr(*publisher, "trust", QStringLiteral("community")) : QStringLiteral("community");
  e.publisherId = hasPublisher ? pj::textOr(*publisher, "id", QString()) : QString();
  if (const Json* permissions = pj::find(value, "permissions"); permissions && permissions->is_array()) {
    for (const Json& p : *permissions)
      if (p.is_object()) e.permissions.push_back(PluginPermissionState::fromJson(p));
  }
  if (const Json* slotList = pj::find(value, "slots")) e.slotNames = json::textItems(*slotList);
  return e;
}

std::vector<PluginCatalogEntry> PluginCatalogModel::enabled() const {
  std::vector<PluginCatalogEntry> out;
  for (const PluginCatalogEntry& e : plugins)
    if (e.enabled) out.push_back(e);
  return out;
}

// The pointer leads into plugins and holds only while that vector is unchanged.
const PluginCatalogEntry* PluginCatalogModel::find(const QString& id) const {
  for (const PluginCatalogEntry& e : plugins)
    if (e.id == id) return &e;
  return nullptr;
}

PluginCatalogModel PluginCatalogModel::fromJson(const Json& value) {
  std::optional<QString> version = pj::text(value, "version");
  const Json* plugins = pj::find(value, "plugins");
  // Gives a model with an empty version, which applyPayload takes as unreadable. A bad single
  // entry is only skipped.
  if (!version || !plugins || !plugins->is_array()) return {};
  PluginCatalogModel model;
  model.version = std::move(*version);
  model.plugins = pj::records<PluginCatalogEntry>(value, "plugins", PluginCatalogEntry::fromJson);
  return model;
}

const PluginCatalogModel& ProjectPluginCatalog::current() { return holder().current; }
const QString& ProjectPluginCatalog::account() { return holder().account; }

bool ProjectPluginCatalog::applyPayload(const Json& payload) {
  PluginCatalogModel model = PluginCatalogModel::fromJson(payload);
  // Only versions are compared: a payload with the current version is ignored even if its plugins
  // differ. False means that the current catalog was left as it was.
  if (model.version.isEmpty() || model.version == holder().current.version) return false;
  holder().current = std::move(model);
  return true;
}

void ProjectPluginCatalog::loadCache(const PreferenceStore& prefs, const QString& accountId) {
  // Comes first so that another account's catalog is gone even when nothing is cached for this one
  // or the cached text does not parse.
  setAccount(accountId);
  const std::optional<QString> saved = prefs.getString(_prefsKeyFor(accountId));
  if (!saved || saved->isEmpty()) return;
  if (const std::optional<Json> payload = json::parse(saved->toUtf8())) (void)applyPayload(*payload);
}

// Saves the payload itself, not the parsed model, so a cached catalog is read by the same rules as
// a new one.
void ProjectPluginCatalog::writeCache(PreferenceStore& prefs, const Json& payload, const QString& accountId) {
  (void)prefs.setString(_prefsKeyFor(accountId), QString::fromUtf8(json::dumpBytes(payload)));
}

void ProjectPluginCatalog::setAccount(const QString& accountId) {
  // Setting the same account again keeps the loaded catalog.
  if (accountId == holder().account) return;
  holder().account = accountId;
  // This also clears the version; otherwise a payload for the new account with an equal version
  // would be ignored.
  holder().current = {};
}

void ProjectPluginCatalog::clear() {
  holder().account.clear();
  holder().current = {};
}

// An empty account id shares the "anonymous" entry, which keeps the key from being the bare
// prefix.
QString ProjectPluginCatalog::_prefsKeyFor(const QString& accountId) {
  return QString::fromLatin1(kPrefsPrefix) + (accountId.isEmpty() ? QStringLiteral("anonymous") : accountId);
}

}  // namespace wendrake
