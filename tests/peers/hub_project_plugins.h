#pragma once
// The project plugins and extension preferences of the test hub: the catalog
// ("GET /v1/project-plugins"), per-plugin reports and actions ("POST
// /v1/project-plugins/report" and "/action"), and the account's extension
// preferences with their introductions under "/v1/account/extension-preferences".
// Everything is held in memory and scriptable; the hub records every request with
// its bearer. Install it after HubAccountSettings: the later prefix answers.

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class HubProjectPlugins {
 public:
  // Installs its routes on `hub`, which must outlive it.
  explicit HubProjectPlugins(TestHub& hub);

  // --- Catalog ---
  // Adds or replaces a plugin of the catalog; every call moves the version on.
  void addPlugin(const QString& id, const QString& version, bool enabled = true,
                 const QStringList& slotNames = {}, bool permissionsGranted = true);
  // The whole "GET /v1/project-plugins" answer, for tests that shape it themselves.
  Json& catalog() { return catalog_; }
  void setCatalogVersion(const QString& version) { catalog_["version"] = version.toStdString(); }

  // --- Reports and actions ---
  // What an evaluation of the plugin answers: {"report": report, "contributions": list}.
  void setReport(const QString& pluginId, Json report, Json contributions);
  // What it answers instead while the project's selection is `select` below the root
  // (the row value of a plugin popup that made it).
  void setSelectedReport(const QString& pluginId, const QString& select, Json report, Json contributions);
  // The next report request of the plugin gets `response` (status, delay, silence); several queue.
  void scriptReportNext(const QString& pluginId, HubResponse response);
  // What "action" answers for an action id: the body and status as given.
  void setAction(const QString& actionId, HubResponse response);

  // --- Extension preferences ---
  // Sets a confirmed preference as another device would have.
  void setPreference(const QString& kind, const QString& id, bool enabled, bool explicitChoice = true);
  std::int64_t revision() const { return revision_; }
  // The preferences answer, {"revision", "preferences"}.
  Json preferencesJson() const;
  // The next PUT gets `response` instead (a 4xx, a 503, a delay or silence); a
  // scripted 200 still records the value. Several queue.
  void scriptPutNext(HubResponse response) { puts_.push_back(std::move(response)); }
  void scriptFetchNext(HubResponse response) { fetches_.push_back(std::move(response)); }
  std::size_t scriptedPutsLeft() const { return puts_.size(); }
  // The next introductions reset gets `response` (a 500, a delay) and forgets nothing.
  void scriptClearNext(HubResponse response) { clears_.push_back(std::move(response)); }
  int introductionsCleared() const { return introductionsCleared_; }
  const QStringList& acknowledged() const { return acknowledged_; }

  // The bearer token of a request, empty without one.
  static QString bearerOf(const HubRequest& request);

 private:
  HubResponse catalogAnswer(const HubRequest& request);
  HubResponse reportAnswer(const HubRequest& request);
  HubResponse actionAnswer(const HubRequest& request);
  HubResponse preferencesAnswer(const HubRequest& request);
  HubResponse putAnswer(const HubRequest& request, const QString& subjectId);
  const Json* plugin(const QString& id) const;

  TestHub& hub_;
  Json catalog_ = Json{{"version", ""}, {"plugins", Json::array()}};
  int catalogSerial_ = 0;
  std::map<QString, Json> reports_;
  std::map<std::pair<QString, QString>, Json> selectedReports_;
  std::map<QString, std::deque<HubResponse>> scriptedReports_;
  std::map<QString, HubResponse> actions_;
  // "kind:id" -> preference object, in insertion order.
  std::vector<std::pair<QString, Json>> preferences_;
  std::int64_t revision_ = 0;
  std::deque<HubResponse> puts_;
  std::deque<HubResponse> fetches_;
  std::deque<HubResponse> clears_;
  int introductionsCleared_ = 0;
  QStringList acknowledged_;
};

// The demo account's plugin: "git-status", with a header badge, an action with a
// popup of changed files and an action that opens a small web page.
void installDemoProjectPlugin(HubProjectPlugins& plugins);

// Two more catalog plugins for the extensions settings: "openspec-checks" (off by
// default, asking for access that is not granted) and "lint-runner" (a community
// plugin with every access granted).
void installDemoExtensionPlugins(HubProjectPlugins& plugins);

}  // namespace wendrake::peers
