#pragma once
// A project as the plugin views name it, and what the enabled plugins contribute to
// it: the merged contributions plus each plugin's report, which its actions send
// back. One holder per key evaluates the plugins one after another and publishes
// only a changed state; a selection holder per pane or project remembers what the
// user picked in a plugin popup.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/insertion_map.h"
#include "app/services/project_plugins/plugin_contribution.h"
#include "runtime/async/alive.h"
#include "runtime/providers/async_value.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class ExtensionTogglesNotifier;
class ProjectPluginClient;
struct PluginCatalogModel;

// The machine, a NUL, "pane", a NUL and the trimmed pane id; without a pane id the
// machine, a NUL, "project", a NUL and the project root.
QString pluginSelectionId(const QString& machine, const std::optional<QString>& paneId, const QString& projectRoot);

struct PluginProjectKey {
  QString machine;  // the hub's node name of the machine
  QString projectRoot;
  QString cwd;  // every place that makes a key sets it to the project root
  std::optional<QString> paneId;
  std::optional<QString> selection;

  // The views' key: (machine, root, root as cwd, pane).
  static PluginProjectKey forProject(QString machine, QString projectRoot, std::optional<QString> paneId = {});
  PluginProjectKey withSelection(std::optional<QString> next) const;
  QString selectionId() const { return pluginSelectionId(machine, paneId, projectRoot); }

  bool operator==(const PluginProjectKey&) const = default;
  bool operator<(const PluginProjectKey& other) const;
};

struct PluginReportRef {
  QString pluginId;
  QString pluginVersion;
  Json report = Json::object();
  bool operator==(const PluginReportRef&) const = default;
};

struct PluginProjectState {
  PluginContributions contributions;
  InsertionMap<QString, PluginReportRef> reports;  // in evaluation order
  bool operator==(const PluginProjectState&) const = default;
};

// One plugin's finished evaluation.
struct EvaluatedPlugin {
  PluginReportRef ref;
  PluginContributions contributions;
};

// The state of a key from its plugins' reports, in order.
PluginProjectState pluginProjectStateOf(const std::vector<EvaluatedPlugin>& evaluated);

class PluginContributionsNotifier final : public Notifier<AsyncValue<PluginProjectState>> {
 public:
  struct Deps {
    std::function<std::optional<ProjectPluginClient>()> client;
    std::function<const ExtensionTogglesNotifier*()> toggles;
    std::function<const PluginCatalogModel&()> catalog;
  };

  PluginContributionsNotifier(PluginProjectKey key, Deps deps);

  const PluginProjectKey& key() const { return key_; }
  // Evaluates the key again; the previous value stays readable meanwhile and an equal
  // result is not published. A run overtaken by a later one is dropped.
  QCoro::Task<void> recompute();
  void invalidate();
  // Publishes the state of finished evaluations unless it equals the present one.
  bool applyEvaluated(const std::vector<EvaluatedPlugin>& evaluated);
  int runs() const { return runs_; }
  AliveToken aliveToken() const { return alive_.token(); }

 private:
  PluginProjectKey key_;
  Deps deps_;
  int serial_ = 0;
  int runs_ = 0;
  AliveFlag alive_;
};

class PluginSelectionNotifier final : public Notifier<std::optional<QString>> {
 public:
  PluginSelectionNotifier() : Notifier<std::optional<QString>>(std::nullopt) {}
  void select(std::optional<QString> selection) { setState(std::move(selection)); }
};

}  // namespace wendrake
