/*
 * Evaluates the enabled plugins for one project key and publishes the merged result. A recompute
 * copies the catalog, picks the plugins to run, then awaits them one at a time, collecting the
 * answers locally and publishing once at the end. A serial number and a liveness token guard each
 * wait, because a newer run may start, or the notifier may go away, in the meantime.
 */
#include "app/services/project_plugins/plugin_project_state.h"

#include <tuple>

#include "app/services/extensions/extension_toggles.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "app/services/project_plugins/project_plugin_client.h"
#include "runtime/async/spawn.h"

namespace wendrake {

// A pane id of blanks counts as none and falls through to the project form. The word in the middle
// keeps a pane and a project root with the same text apart.
QString pluginSelectionId(const QString& machine, const std::optional<QString>& paneId, const QString& projectRoot) {
  const QString pane = paneId.value_or(QString()).trimmed();
  const QChar nul(u'\0');
  if (!pane.isEmpty()) return machine + nul + QStringLiteral("pane") + nul + pane;
  return machine + nul + QStringLiteral("project") + nul + projectRoot;
}

PluginProjectKey PluginProjectKey::forProject(QString machine, QString projectRoot, std::optional<QString> paneId) {
  PluginProjectKey key;
  key.machine = std::move(machine);
  // Must precede the next line, which moves projectRoot away.
  key.cwd = projectRoot;
  key.projectRoot = std::move(projectRoot);
  key.paneId = std::move(paneId);
  return key;
}

PluginProjectKey PluginProjectKey::withSelection(std::optional<QString> next) const {
  PluginProjectKey copy = *this;
  copy.selection = std::move(next);
  return copy;
}

// Compares the same five members as ==, so keys that differ only in their selection stay distinct
// in an ordered container.
bool PluginProjectKey::operator<(const PluginProjectKey& o) const {
  return std::tie(machine, projectRoot, cwd, paneId, selection) <
         std::tie(o.machine, o.projectRoot, o.cwd, o.paneId, o.selection);
}

PluginProjectState pluginProjectStateOf(const std::vector<EvaluatedPlugin>& evaluated) {
  PluginProjectState state;
  std::vector<PluginContributions> parts;
  parts.reserve(evaluated.size());
  for (const EvaluatedPlugin& e : evaluated) {
    parts.push_back(e.contributions);
    state.reports.insert(e.ref.pluginId, e.ref);
  }
  state.contributions = PluginContributions::merged(parts);
  return state;
}

PluginContributionsNotifier::PluginContributionsNotifier(PluginProjectKey key, Deps deps)
    : Notifier<AsyncValue<PluginProjectState>>(AsyncValue<PluginProjectState>::loading()),
      key_(std::move(key)),
      deps_(std::move(deps)) {}

void PluginContributionsNotifier::invalidate() { spawn(recompute(), "PluginContributions.recompute"); }

bool PluginContributionsNotifier::applyEvaluated(const std::vector<EvaluatedPlugin>& evaluated) {
  return setState(AsyncValue<PluginProjectState>::data(pluginProjectStateOf(evaluated)));
}

QCoro::Task<void> PluginContributionsNotifier::recompute() {
  // Makes this the newest run; an older one still waiting sees the mismatch when it resumes.
  const int serial = ++serial_;
  ++runs_;
  const AliveToken alive = alive_.token();
  std::vector<EvaluatedPlugin> evaluated;
  const std::optional<ProjectPluginClient> client =
      key_.machine.isEmpty() || key_.projectRoot.isEmpty() || !deps_.client ? std::nullopt : deps_.client();
  if (!client) {
    // An incomplete key or no client publishes an empty state, so the holder does not stay at
    // loading.
    applyEvaluated(evaluated);
    co_return;
  }
  const ExtensionTogglesNotifier* toggles = deps_.toggles ? deps_.toggles() : nullptr;
  // Read once: a new catalog does not by itself evaluate a key again.
  const PluginCatalogModel catalog = deps_.catalog ? deps_.catalog() : ProjectPluginCatalog::current();
  std::vector<PluginCatalogEntry> plugins;
  for (const PluginCatalogEntry& entry : catalog.plugins) {
    // The toggles decide when present, with the catalog's flag passed along; without them that
    // flag decides alone.
    const bool enabled = toggles ? toggles->isPackageEnabled(entry.id, entry.enabled) : entry.enabled;
    // A plugin without all the access it asks for is not run, whatever its switch.
    if (enabled && entry.permissionsSatisfied()) plugins.push_back(entry);
  }
  for (const PluginCatalogEntry& plugin : plugins) {
    // Named, not a temporary of the awaiting expression: those outlive the wait badly.
    PluginEvaluateRequest request{key_.machine, key_.projectRoot, key_.cwd, key_.paneId,
                                  key_.selection, plugin.id,        plugin.version};
    std::optional<PluginReport> report = co_await client->evaluate(std::move(request));
    // The order matters: serial_ is a member, so it may be read only once the token shows that the
    // notifier still exists.
    if (!alive || serial != serial_) co_return;
    // A plugin without a usable report is left out, and the rest still count. As the state is
    // rebuilt from this run alone, its earlier report does not carry over.
    if (!report) continue;
    evaluated.push_back({PluginReportRef{plugin.id, plugin.version, std::move(report->report)},
                         std::move(report->contributions)});
  }
  applyEvaluated(evaluated);
}

}  // namespace wendrake
