/*
 * Holds a plugin catalog, reports, action replies and preferences in memory and answers the hub's
 * plugin and preference routes from them. Tests fill the state through the setters; the handlers
 * check for a bearer token first, then validate the request and look up the reply. Scripted
 * responses are queues used up one by one, while reports and actions stay until replaced.
 * Preferences are the part that clients change themselves: PUT goes through the same
 * `setPreference` as the tests, and introductions are stamped onto the same entries. The two
 * functions at the end load demo plugins through the public interface.
 */
#include "tests/peers/hub_project_plugins.h"

#include <QDateTime>

namespace wendrake::peers {
namespace {

// Registered as a prefix without a closing slash, so one handler gets both the list itself and the
// paths below it.
constexpr auto kPrefsPath = "/v1/account/extension-preferences";

HubResponse unauthorized() { return HubResponse::error(401, QStringLiteral("unauthorized")); }

std::string text(const QString& value) { return value.toStdString(); }

// A missing key and a value that is not text both give an empty string, so callers treat them
// alike. `object` must be a JSON object, which the handlers check before they call this.
QString readText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

HubProjectPlugins::HubProjectPlugins(TestHub& hub) : hub_(hub) {
  hub_.route("GET", QStringLiteral("/v1/project-plugins"), [this](const HubRequest& r) { return catalogAnswer(r); });
  hub_.route("POST", QStringLiteral("/v1/project-plugins/report"),
             [this](const HubRequest& r) { return reportAnswer(r); });
  hub_.route("POST", QStringLiteral("/v1/project-plugins/action"),
             [this](const HubRequest& r) { return actionAnswer(r); });
  // Takes all methods; `preferencesAnswer` sorts them out and gives 404 for combinations it does
  // not know.
  hub_.routePrefix("*", QString::fromLatin1(kPrefsPath), [this](const HubRequest& r) { return preferencesAnswer(r); });
}

// Empty for a missing header, another scheme or a bare "Bearer ", and the handlers take empty as
// unauthorized. Any other token is accepted; it does not select separate state.
QString HubProjectPlugins::bearerOf(const HubRequest& request) {
  const QByteArray value = request.header("Authorization");
  return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)) : QString();
}

// Adds a plugin or replaces the entry with the same id, in place, so the catalog's order holds.
// The whole entry is replaced: fields edited through `catalog()` after an earlier call are lost,
// and such edits belong after the last `addPlugin` for that id.
void HubProjectPlugins::addPlugin(const QString& id, const QString& version, bool enabled, const QStringList& slotNames,
                                  bool permissionsGranted) {
  Json slotList = Json::array();
  for (const QString& s : slotNames) slotList.push_back(text(s));
  // `enabled` fills both the current and the default state, and the id doubles as display name.
  // The one permission carries the grant that `reportAnswer` tests.
  Json entry{{"id", text(id)},
             {"version", text(version)},
             {"display_name", text(id)},
             {"description", "A test plugin"},
             {"enabled", enabled},
             {"default_enabled", enabled},
             {"publisher", {{"id", "wendrake-tests"}, {"trust", "verified"}}},
             {"permissions", Json::array({{{"capability", "project.read"}, {"granted", permissionsGranted}}})},
             {"slots", slotList}};
  Json& plugins = catalog_["plugins"];
  bool replaced = false;
  for (Json& p : plugins) {
    if (p.value("id", std::string()) == text(id)) {
      p = entry;
      replaced = true;
    }
  }
  if (!replaced) plugins.push_back(entry);
  // Every call gives the catalog a new version text, "catalog-1" then "catalog-2" when the serial
  // starts at 0, even if the entry is unchanged.
  catalog_["version"] = "catalog-" + std::to_string(++catalogSerial_);
}

const Json* HubProjectPlugins::plugin(const QString& id) const {
  // A const lookup cannot create the key, so the catalog must already have "plugins". The returned
  // pointer leads into that array and holds only until the catalog is next changed.
  for (const Json& p : catalog_["plugins"])
    if (p.is_object() && p.value("id", std::string()) == text(id)) return &p;
  return nullptr;
}

void HubProjectPlugins::setReport(const QString& pluginId, Json report, Json contributions) {
  // Stored in the shape of the reply, so `reportAnswer` can send it unchanged. The plugin need not
  // be in the catalog yet, but its report is served only once it is.
  reports_[pluginId] = Json{{"report", std::move(report)}, {"contributions", std::move(contributions)}};
}

void HubProjectPlugins::setSelectedReport(const QString& pluginId, const QString& select, Json report,
                                          Json contributions) {
  // `select` is a path relative to the project root, without a leading slash; `reportAnswer` cuts
  // the request's selection down to that form before it looks here.
  selectedReports_[{pluginId, select}] =
      Json{{"report", std::move(report)}, {"contributions", std::move(contributions)}};
}

void HubProjectPlugins::scriptReportNext(const QString& pluginId, HubResponse response) {
  scriptedReports_[pluginId].push_back(std::move(response));
}

void HubProjectPlugins::setAction(const QString& actionId, HubResponse response) {
  actions_[actionId] = std::move(response);
}

HubResponse HubProjectPlugins::catalogAnswer(const HubRequest& request) {
  if (bearerOf(request).isEmpty()) return unauthorized();
  return HubResponse::json(catalog_);
}

HubResponse HubProjectPlugins::reportAnswer(const HubRequest& request) {
  if (bearerOf(request).isEmpty()) return unauthorized();
  const std::optional<Json> body = request.json();
  if (!body || !body->is_object()) return HubResponse::error(400, QStringLiteral("bad_request"));
  const QString pluginId = readText(*body, "plugin_id");
  // Comes after the body check but before the catalog lookup: a malformed request uses up no
  // scripted response, and a scripted one can answer for a plugin the catalog does not list.
  if (auto it = scriptedReports_.find(pluginId); it != scriptedReports_.end() && !it->second.empty()) {
    HubResponse response = std::move(it->second.front());
    it->second.pop_front();
    return response;
  }
  const Json* entry = plugin(pluginId);
  if (!entry) return HubResponse::error(404, QStringLiteral("unknown_plugin"));
  // A plugin runs only with every access it asks for granted.
  for (const Json& permission : entry->value("permissions", Json::array())) {
    // A permission without a "granted" flag counts as refused, and one refusal is enough. A plugin
    // that asks for nothing passes.
    if (!permission.value("granted", false)) return HubResponse::error(403, QStringLiteral("permission_required"));
  }
  const QString selection = readText(*body, "selection");
  // The added slash keeps sibling folders apart: with root "/work/app", the selection
  // "/work/app/src/main.cpp" becomes "src/main.cpp", while "/work/app2/x" does not match. A
  // selection outside the root, or one with no report of its own, gets the plugin's general
  // report.
  const QString rootPrefix = readText(*body, "project_root") + QLatin1Char('/');
  if (selection.startsWith(rootPrefix)) {
    const auto selected = selectedReports_.find({pluginId, selection.mid(rootPrefix.size())});
    if (selected != selectedReports_.end()) return HubResponse::json(selected->second);
  }
  const auto it = reports_.find(pluginId);
  // A listed plugin without a report succeeds with an empty one; 404 is kept for plugins the
  // catalog does not know.
  if (it == reports_.end()) return HubResponse::json(Json{{"report", Json::object()}, {"contributions", Json::array()}});
  return HubResponse::json(it->second);
}

HubResponse HubProjectPlugins::actionAnswer(const HubRequest& request) {
  if (bearerOf(request).isEmpty()) return unauthorized();
  const std::optional<Json> body = request.json();
  if (!body || !body->is_object()) return HubResponse::error(400, QStringLiteral("bad_request"));
  const auto it = actions_.find(readText(*body, "action_id"));
  if (it == actions_.end()) return HubResponse::error(404, QStringLiteral("unknown_action"));
  // Sent as a copy, so the same action can be asked for again and again with the same outcome.
  return it->second;
}

// Kind and id together form the key, so "plugin:x" and "native_contribution:x" are separate
// entries. The revision rises on every call, even when the value stays the same.
void HubProjectPlugins::setPreference(const QString& kind, const QString& id, bool enabled, bool explicitChoice) {
  const QString key = kind + QLatin1Char(':') + id;
  Json pref{{"subject_kind", text(kind)}, {"subject_id", text(id)}, {"enabled", enabled}, {"explicit", explicitChoice}};
  ++revision_;
  for (auto& [k, v] : preferences_) {
    if (k == key) {
      // The new entry replaces the old one whole, so the acknowledgement has to be carried over or
      // a mere switch would bring the introduction back as unseen.
      if (v.contains("acknowledged_at")) pref["acknowledged_at"] = v["acknowledged_at"];
      v = std::move(pref);
      return;
    }
  }
  preferences_.push_back({key, std::move(pref)});
}

Json HubProjectPlugins::preferencesJson() const {
  Json list = Json::array();
  for (const auto& [key, pref] : preferences_) list.push_back(pref);
  return Json{{"revision", revision_}, {"preferences", std::move(list)}};
}

HubResponse HubProjectPlugins::preferencesAnswer(const HubRequest& request) {
  if (bearerOf(request).isEmpty()) return unauthorized();
  const QString base = QString::fromLatin1(kPrefsPath);
  if (request.path == base && request.method == "GET") {
    // A scripted fetch replaces only the reply; the stored preferences are untouched and show
    // again once the queue is empty.
    if (!fetches_.empty()) {
      HubResponse response = std::move(fetches_.front());
      fetches_.pop_front();
      return response;
    }
    return HubResponse::json(preferencesJson());
  }
  const QString introductions = base + QStringLiteral("/introductions/");
  // Must be tested before the general introductions branch, which would otherwise take "clear" for
  // a plugin id.
  if (request.method == "POST" && request.path == introductions + QStringLiteral("clear")) {
    if (!clears_.empty()) {
      HubResponse response = std::move(clears_.front());
      clears_.pop_front();
      // A scripted refusal or fault is sent as it is and clears nothing. A scripted success is
      // used up, and the request goes on to clear and gets the usual reply.
      if (response.status != 200 || response.fault != HubResponse::Fault::none) return response;
    }
    ++introductionsCleared_;
    // Only the stamps go; the entries keep their "enabled" and "explicit" values, and the revision
    // does not move.
    for (auto& [key, pref] : preferences_) pref.erase("acknowledged_at");
    return HubResponse::json(Json{{"ok", true}});
  }
  if (request.method == "POST" && request.path.startsWith(introductions)) {
    const QString pluginId = request.path.mid(introductions.size());
    // Records each request, so repeated acknowledgements of one plugin appear repeatedly here,
    // although its preference entry exists only once.
    acknowledged_ << pluginId;
    const QString key = QStringLiteral("plugin:") + pluginId;
    bool found = false;
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    for (auto& [k, pref] : preferences_) {
      if (k == key) {
        pref["acknowledged_at"] = now;
        found = true;
      }
    }
    if (!found) {
      // A plugin without a preference gets an entry to hold the stamp. "explicit" is false because
      // acknowledging an introduction is no choice about the switch; a later PUT keeps the stamp.
      preferences_.push_back({key, Json{{"subject_kind", "plugin"}, {"subject_id", text(pluginId)}, {"enabled", true},
                                        {"explicit", false}, {"acknowledged_at", now}}});
    }
    return HubResponse::json(Json{{"ok", true}});
  }
  if (request.method == "PUT" && request.path.startsWith(base + QLatin1Char('/'))) {
    // What follows the base path and its slash is the subject id as a whole, further slashes
    // included; an empty one is refused by `putAnswer`.
    return putAnswer(request, request.path.mid(base.size() + 1));
  }
  return HubResponse::error(404, QStringLiteral("not_found"));
}

HubResponse HubProjectPlugins::putAnswer(const HubRequest& request, const QString& subjectId) {
  const std::optional<Json> body = request.json();
  // Both checks of the request come before the script, so a bad request is refused with 400 or 422
  // and leaves the queued responses for the next valid one.
  if (!body || !body->is_object() || !body->contains("enabled") || !(*body)["enabled"].is_boolean() ||
      subjectId.isEmpty()) {
    return HubResponse::error(400, QStringLiteral("bad_request"));
  }
  const QString kind = readText(*body, "subject_kind");
  if (kind != QLatin1String("plugin") && kind != QLatin1String("native_contribution"))
    return HubResponse::error(422, QStringLiteral("unknown_subject_kind"));
  std::optional<HubResponse> scripted;
  if (!puts_.empty()) {
    scripted = std::move(puts_.front());
    puts_.pop_front();
    // A refusal or an outage changes nothing; a scripted success is recorded.
    if (scripted->status != 200 || scripted->fault != HubResponse::Fault::none) return *scripted;
  }
  // Has to run before the reply is built, since the reply carries the new revision: at revision 4
  // the client is told 5. A scripted success is sent with its own body, but the change is stored
  // all the same.
  setPreference(kind, subjectId, (*body)["enabled"].get<bool>());
  if (scripted) return *scripted;
  return HubResponse::json(Json{{"revision", revision_}});
}

// Fills in one plugin with contributions to each slot it declares, a report per selected file and
// the replies to two actions. The slots named in the contributions below should stay within the
// list passed here.
void installDemoProjectPlugin(HubProjectPlugins& plugins) {
  const QString id = QStringLiteral("git-status");
  plugins.addPlugin(id, QStringLiteral("1.0.0"), true,
                    {QStringLiteral("terminal.header.badges"), QStringLiteral("terminal.context.actions"),
                     QStringLiteral("work.row.badges"), QStringLiteral("work.detail.actions"),
                     QStringLiteral("project.summary")});
  // Runs after `addPlugin`, which had set the id as display name and a generic description.
  for (Json& p : plugins.catalog()["plugins"])
    if (p.value("id", std::string()) == "git-status") {
      p["display_name"] = "Git status";
      p["description"] = "The branch and changed files of the project's repository.";
    }
  Json contributions = Json::array();
  // A contribution names its plugin and slot and carries a "decoration" to show, an "action" to
  // offer, or both, as here.
  contributions.push_back(Json{
      {"plugin_id", "git-status"},
      {"contribution_id", "branch"},
      {"slot", "terminal.header.badges"},
      {"decoration",
       {{"icon", "git"},
        {"label", "main"},
        {"tone", "info"},
        {"tooltip", "Current branch"},
        {"segments", Json::array({{{"text", "main"}, {"tone", "info"}, {"fit", "ellipsis"}},
                                  {{"text", "+2"}, {"tone", "success"}},
                                  {{"text", "-1"}, {"tone", "danger"}}})}}},
      {"action",
       {{"action_id", "open-git"}, {"label", "Git"}, {"destination", {{"surface", "files"}, {"view", "git"}}}}}});
  // The popup's content travels inside the action. The "select" values of its rows are the same
  // relative paths under which the selected reports are stored further down, so a new row needs a
  // matching report to change the header.
  contributions.push_back(Json{
      {"plugin_id", "git-status"},
      {"contribution_id", "changes"},
      {"slot", "terminal.context.actions"},
      {"action",
       {{"action_id", "show-changes"},
        {"label", "Changes"},
        {"icon", "list"},
        {"destination", {{"surface", "extension.popup"}, {"view", "status"}}},
        {"popup",
         {{"title", "Changed files"},
          {"summary", "2 files"},
          {"rows", Json::array({{{"key", "a"}, {"primary", "src/main.cpp"}, {"trailing", "M"}, {"tone", "warning"},
                                 {"select", "src/main.cpp"}},
                                {{"key", "b"}, {"primary", "README.md"}, {"trailing", "A"}, {"tone", "success"},
                                 {"select", "README.md"}}})}}}}}});
  // The page's HTML is likewise part of the contribution, so no further route has to serve it.
  contributions.push_back(Json{
      {"plugin_id", "git-status"},
      {"contribution_id", "summary"},
      {"slot", "terminal.context.actions"},
      {"action",
       {{"action_id", "summary-page"},
        {"label", "Summary"},
        {"icon", "info"},
        {"destination", {{"surface", "extension.web"}, {"view", "page"}}},
        {"web", {{"html", "<!doctype html><p>Branch <b>main</b>: 2 changed files.</p>"}}}}}});
  // This action has an "effect" and no destination; its outcome comes from the reply registered
  // under "fetch" at the end.
  contributions.push_back(Json{
      {"plugin_id", "git-status"},
      {"contribution_id", "fetch"},
      {"slot", "terminal.context.actions"},
      {"action",
       {{"action_id", "fetch"}, {"label", "Fetch"}, {"icon", "refresh"}, {"effect", "write-project"}}}});
  // The work feed's slots show the same project.
  contributions.push_back(Json{{"plugin_id", "git-status"},
                               {"contribution_id", "row-branch"},
                               {"slot", "work.row.badges"},
                               {"decoration", {{"icon", "tag"}, {"label", "main"}, {"tone", "info"}}}});
  contributions.push_back(Json{{"plugin_id", "git-status"},
                               {"contribution_id", "summary-branch"},
                               {"slot", "project.summary"},
                               {"decoration",
                                {{"icon", "check"},
                                 {"label", "2 changed files"},
                                 {"tone", "warning"},
                                 {"progress", {{"current", 1}, {"total", 2}}}}}});
  // Shares the action id "show-changes" with the terminal's entry, so both get the same reply. Its
  // popup is a shorter one with a single row.
  contributions.push_back(Json{{"plugin_id", "git-status"},
                               {"contribution_id", "detail-changes"},
                               {"slot", "work.detail.actions"},
                               {"action",
                                {{"action_id", "show-changes"},
                                 {"label", "Changes"},
                                 {"icon", "list"},
                                 {"destination", {{"surface", "extension.popup"}, {"view", "status"}}},
                                 {"popup",
                                  {{"title", "Changed files"},
                                   {"rows", Json::array({{{"key", "a"}, {"primary", "src/main.cpp"}, {"select", "src/main.cpp"}}})}}}}}});
  // A changed file chosen in the list is the project's selection: the pane's header
  // names it next to the branch.
  for (const char* file : {"src/main.cpp", "README.md"}) {
    // Each file starts from a copy of the common contributions, so a selection adds one badge and
    // loses nothing. With "README.md" selected the header slot holds the branch and that file, not
    // both files.
    Json selected = contributions;
    selected.push_back(Json{{"plugin_id", "git-status"},
                            {"contribution_id", "selected-file"},
                            {"slot", "terminal.header.badges"},
                            {"decoration", {{"icon", "doc"}, {"label", file}, {"tone", "info"}, {"tooltip", "Selected file"}}}});
    plugins.setSelectedReport(id, QString::fromLatin1(file),
                              Json{{"branch", "main"}, {"changed", 2}, {"selected", file}}, std::move(selected));
  }
  // Must follow the loop, because it moves the contributions away and the loop still copies them.
  plugins.setReport(id, Json{{"branch", "main"}, {"changed", 2}}, std::move(contributions));
  // Replies exist for "fetch" and "show-changes" only; posting "open-git" or "summary-page" gives
  // "unknown_action" unless a test registers them.
  plugins.setAction(QStringLiteral("fetch"),
                    HubResponse::json(Json{{"outcome", "ok"}, {"output", "Fetched origin: up to date"}}));
  plugins.setAction(QStringLiteral("show-changes"),
                    HubResponse::json(Json{{"outcome", "ok"}, {"output", "2 changed files"}}));
}

// Adds two catalog entries in contrasting states, one switched off with a grant still open, one
// switched on with everything granted. Neither is given a report here.
void installDemoExtensionPlugins(HubProjectPlugins& plugins) {
  plugins.addPlugin(QStringLiteral("openspec-checks"), QStringLiteral("0.4.2"), false,
                    {QStringLiteral("work.row.badges"), QStringLiteral("terminal.header.badges"),
                     QStringLiteral("work.row.actions")},
                    false);
  plugins.addPlugin(QStringLiteral("lint-runner"), QStringLiteral("2.1.0"), true,
                    {QStringLiteral("work.detail.actions")});
  for (Json& p : plugins.catalog()["plugins"]) {
    const std::string id = p.value("id", std::string());
    if (id == "openspec-checks") {
      p["display_name"] = "OpenSpec checks";
      p["description"] = "Shows whether the project's change proposals are complete.";
      p["publisher"] = Json{{"id", "openspec"}, {"trust", "verified"}};
      // Replaces the single permission from `addPlugin`. One of the two is not granted, so a
      // report request for this plugin gets 403 "permission_required".
      p["permissions"] = Json::array({{{"capability", "project.read.metadata"}, {"granted", true}},
                                      {{"capability", "project.read.files:specs/"},
                                       {"granted", false},
                                       {"newly_requested", true}}});
    } else if (id == "lint-runner") {
      p["display_name"] = "Lint runner";
      // Leaves the entry without a description, and the publisher below without an id, so a client
      // meets both gaps in the catalog.
      p.erase("description");
      p["publisher"] = Json{{"trust", "community"}};
      // All access is granted, so a report request passes the check and, with none stored, gets
      // the empty report.
      p["permissions"] = Json::array({{{"capability", "process.exec:npm run lint"}, {"granted", true}},
                                      {{"capability", "work.read.labels"}, {"granted", true}}});
    }
  }
}

}  // namespace wendrake::peers
