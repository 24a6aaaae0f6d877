/*
 * Wires plugin contributions to their inputs: a hub client that exists only while signed in, and
 * the extension switches. Each project key gets its own notifier, which fetches the current client
 * and toggles through callbacks when it needs them. A change of client or of a catalog plugin's
 * effective switch invalidates it, and a microtask starts the first evaluation if nothing else
 * has.
 */
#include "app/providers/project_plugin_contributions_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/hub/hub_url.h"
#include "app/services/project_plugins/plugin_project_state.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "app/services/project_plugins/project_plugin_client.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::optional<ProjectPluginClient>> projectPluginClientProvider(
    "projectPluginClient",
    [](Ref& ref) -> std::optional<ProjectPluginClient> {
      const AuthState& auth = ref.watch(authProvider);
      const QString hubUrl = ref.watch(hubUrlProvider);
      // Both conditions are needed, since the token is passed to the client on the next line.
      // Signing in or out, or a new hub URL, evaluates this again.
      if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) return std::nullopt;
      return ProjectPluginClient(hubHttpBase(hubUrl), auth.token());
    },
    Lifetime::keepAlive);

namespace {

// Whether each catalog plugin is on, in catalog order.
std::vector<bool> contributionPluginsEnabled(const ExtensionTogglesNotifier& toggles) {
  // Positions stand for plugins, so two results compare correctly only for the same catalog order.
  // The entry's own enabled value is handed over with its id.
  std::vector<bool> out;
  for (const PluginCatalogEntry& e : ProjectPluginCatalog::current().plugins) out.push_back(toggles.isPackageEnabled(e.id, e.enabled));
  return out;
}

}  // namespace

NotifierProviderFamily<PluginContributionsNotifier, PluginProjectKey> projectPluginContributionsProvider(
    "projectPluginContributions",
    [](Ref& ref, const PluginProjectKey& key) {
      ProviderContainer& container = ref.container();
      auto holder = std::make_unique<PluginContributionsNotifier>(
          key, PluginContributionsNotifier::Deps{
                   .client = [&container] { return container.read(projectPluginClientProvider); },
                   .toggles = [&container]() -> const ExtensionTogglesNotifier* {
                     return &container.read(extensionTogglesProvider);
                   }});
      // Moving the unique_ptr out on return does not move the object, so this pointer still refers
      // to the notifier the provider holds.
      PluginContributionsNotifier* raw = holder.get();
      ref.listen(projectPluginClientProvider, [raw](const std::optional<ProjectPluginClient>&) { raw->invalidate(); });
      // A new toggles holder, or a plugin switched on or off, evaluates again; write
      // states and unchanged choices do not.
      auto toggles = std::make_shared<const ExtensionTogglesNotifier*>(&container.read(extensionTogglesProvider));
      // The last seen values live behind shared pointers because the listener updates them between
      // calls, and a lambda's by-value captures are const.
      auto enabled = std::make_shared<std::vector<bool>>(contributionPluginsEnabled(**toggles));
      ref.listen(extensionTogglesProvider, [raw, toggles, enabled, &container](const ExtensionToggles&) {
        const ExtensionTogglesNotifier* now = &container.read(extensionTogglesProvider);
        std::vector<bool> nowEnabled = contributionPluginsEnabled(*now);
        // The holder's address is compared as well as the flags, so a replaced holder with equal
        // switches still invalidates.
        if (now == *toggles && nowEnabled == *enabled) return;
        *toggles = now;
        *enabled = std::move(nowEnabled);
        raw->invalidate();
      });
      scheduleMicrotask([raw, alive = raw->aliveToken()] {
        // A listener may have caused a run before this task does; the count then keeps the first
        // evaluation from happening twice.
        if (alive && raw->runs() == 0) raw->invalidate();
      });
      return holder;
    },
    Lifetime::keepAlive);

// Each string key has its own selection, kept alive independently of the contributions.
NotifierProviderFamily<PluginSelectionNotifier, QString> pluginSelectionProvider(
    "pluginSelection", [](Ref&, const QString&) { return std::make_unique<PluginSelectionNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
