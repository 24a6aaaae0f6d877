/*
 * Picks the plugins to introduce to the user and sends the acknowledgements to the hub.
 * observeMatches filters the reported ids by introduced_, the toggles snapshot and the catalog,
 * then publishes what is left. acknowledgeAll moves the published ids into introduced_ before it
 * contacts the hub, and resetIntroductions empties that set once the hub has agreed. Both end with
 * a toggles refresh, because observeMatches reads the acknowledgement times from that snapshot.
 */
#include "app/services/extensions/extension_discovery.h"

#include "app/services/extensions/extension_preferences_api.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/spawn.h"

namespace wendrake {

ExtensionDiscovery::ExtensionDiscovery(ExtensionDiscoveryDeps deps)
    : Notifier<ExtensionDiscoveryState>(ExtensionDiscoveryState{}), deps_(std::move(deps)) {}

void ExtensionDiscovery::observeMatches(const QStringList& pluginIds) {
  ExtensionTogglesNotifier* toggles = deps_.toggles ? deps_.toggles() : nullptr;
  // Static, because catalog is bound by reference and must not outlive the empty model.
  static const PluginCatalogModel kNoCatalog;
  const PluginCatalogModel& catalog = deps_.catalog ? deps_.catalog() : kNoCatalog;
  const ExtensionToggles switches = toggles ? toggles->state() : ExtensionToggles{};
  std::vector<ExtensionIntroduction> next;
  for (const QString& id : pluginIds) {
    if (introduced_.count(id)) continue;
    const QString key = extensionSubjectKey(ExtensionSubjectKind::plugin, id);
    if (const ExtensionPreference* p = switches.snapshot.confirmed.find(key); p && p->acknowledgedAt) continue;
    // A pending choice counts too, so a plugin just switched off is left out before the hub has
    // confirmed it.
    const std::optional<bool> choice = switches.snapshot.choiceFor(ExtensionSubjectKind::plugin, id);
    if (choice && !*choice) continue;
    const PluginCatalogEntry* entry = catalog.find(id);
    if (!entry) continue;
    // A false choice was skipped above, so enabled is either a chosen true or the entry's default.
    next.push_back(ExtensionIntroduction{*entry, choice.value_or(entry->enabled), !entry->permissionsSatisfied()});
  }
  const std::vector<ExtensionIntroduction>& shown = state().introductions;
  if (next.empty() && shown.empty()) return;
  if (next.size() == shown.size()) {
    bool same = true;
    for (std::size_t i = 0; i < next.size() && same; ++i) same = next[i].entry.id == shown[i].entry.id;
    if (same) return;
  }
  setState(ExtensionDiscoveryState{std::move(next)});
}

QCoro::Task<void> ExtensionDiscovery::acknowledgeAll() {
  QStringList ids;
  // The ids are copied first, since publishing the empty state below discards the list they come
  // from.
  for (const ExtensionIntroduction& i : state().introductions) ids << i.entry.id;
  if (ids.isEmpty()) co_return;
  // Marked before the list is hidden, so an observeMatches call during the sends cannot bring
  // these plugins back.
  for (const QString& id : ids) introduced_.insert(id);
  setState(ExtensionDiscoveryState{});
  const AuthState auth = deps_.auth ? deps_.auth() : AuthState{};
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) co_return;
  const ExtensionPreferencesApi api(hubHttpBase(deps_.hubUrl ? deps_.hubUrl() : QString()), auth.token());
  AliveToken alive = alive_.token();
  for (const QString& id : ids) {
    auto sending = api.acknowledgeIntroduction(id);
    (void)co_await std::move(sending);
    // The token is tested before disposed_, which can only be read while the object exists.
    if (!alive || disposed_) co_return;
  }
  if (ExtensionTogglesNotifier* toggles = deps_.toggles ? deps_.toggles() : nullptr)
    spawn(toggles->refresh(), "extensions.discovery");
}

QCoro::Task<bool> ExtensionDiscovery::resetIntroductions() {
  const AuthState auth = deps_.auth ? deps_.auth() : AuthState{};
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) co_return false;
  const ExtensionPreferencesApi api(hubHttpBase(deps_.hubUrl ? deps_.hubUrl() : QString()), auth.token());
  AliveToken alive = alive_.token();
  auto clearing = api.clearIntroductions();
  const bool ok = co_await std::move(clearing);
  if (ok && alive && !disposed_) {
    introduced_.clear();
    if (ExtensionTogglesNotifier* toggles = deps_.toggles ? deps_.toggles() : nullptr)
      spawn(toggles->refresh(), "extensions.discovery");
  }
  // Only a local is read here, so the hub's answer is returned even when the object has gone.
  co_return ok;
}

}  // namespace wendrake
