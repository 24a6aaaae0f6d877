/*
 * Answers the test hub's account requests from records kept in memory. Each request first looks
 * for an answer scripted for its exact path and otherwise goes to the normal handling, which reads
 * or changes the records. Tests can reach the same records through the accessors, so a change made
 * there shows in the next normal answer. A storage conversion advances by reads, not by time.
 */
#include "tests/peers/hub_account_settings.h"

namespace wendrake::peers {

HubAccountSettings::HubAccountSettings(TestHub& hub) : hub_(hub) {
  // The handler captures this, so the object has to stay alive and in place while the hub can
  // still route requests to it.
  hub_.routePrefix("*", QStringLiteral("/v1/account/"), [this](const HubRequest& r) { return answer(r); });
}

void HubAccountSettings::pushSettingsChanged(const QString& deviceId) {
  hub_.push(Json{{"type", "settings_changed"}, {"updated_by_device", deviceId.toStdString()}});
}

// A scripted 2xx also runs the normal handling and drops its answer, so on a storage read it uses
// up a queued step. Any other scripted status leaves the records alone. Once a path's queue is
// empty, normal answers resume.
HubResponse HubAccountSettings::answer(const HubRequest& request) {
  if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
    HubResponse response = std::move(it->second.front());
    it->second.pop_front();
    // A scripted success still takes effect, as the real hub's would.
    if (response.status >= 200 && response.status < 300) (void)normalAnswer(request);
    return response;
  }
  return normalAnswer(request);
}

HubResponse HubAccountSettings::normalAnswer(const HubRequest& request) {
  // Comes before the path checks, so an unknown path without the header gets 401, not 404.
  if (!request.header("Authorization").startsWith("Bearer ")) return HubResponse::error(401, QStringLiteral("unauthorized"));
  const std::optional<Json> body = request.json();
  const bool get = request.method == "GET";
  if (request.path == QLatin1String("/v1/account/settings")) {
    if (get) return HubResponse::json(Json{{"settings", settings_}});
    if (request.method != "PUT" || !body || !body->contains("changes")) return HubResponse::error(400, QStringLiteral("bad_request"));
    // Merges key by key: {"theme":"dark"} is stored as "theme": {"value":"dark"}, and keys not
    // named keep their values.
    for (auto it = (*body)["changes"].begin(); it != (*body)["changes"].end(); ++it) settings_[it.key()] = Json{{"value", it.value()}};
    return HubResponse::json(Json{{"ok", true}});
  }
  if (request.path == QLatin1String("/v1/account/privacy-preferences")) {
    if (get) return HubResponse::json(privacy_);
    if (!body || !body->is_object()) return HubResponse::error(400, QStringLiteral("bad_request"));
    for (auto it = body->begin(); it != body->end(); ++it) privacy_[it.key()] = it.value();
    return HubResponse::json(privacy_);
  }
  if (request.path == QLatin1String("/v1/account/erase") && request.method == "POST") {
    // The real hub erases nothing without the typed confirmation.
    if (!body || !body->is_object() || body->value("confirm", std::string()) != "DELETE") {
      return HubResponse::error(400, QStringLiteral("confirm_required"));
    }
    // Only the count changes; settings, privacy and storage keep their contents.
    ++erasures_;
    return HubResponse::json(Json{{"ok", true}});
  }
  if (request.path == QLatin1String("/v1/account/storage") && get) {
    // One step is taken per read, and the last one stays as the answer once the queue is empty.
    if (!storageScript_.empty()) {
      storage_ = std::move(storageScript_.front());
      storageScript_.pop_front();
    }
    return HubResponse::json(storage_);
  }
  if (request.path == QLatin1String("/v1/account/storage/encrypt") && request.method == "POST") {
    storage_["migration"] = Json{{"state", "running"}};
    // The conversion then runs its course over the next reads, as the real hub's does.
    Json running = storage_;
    Json verifying = storage_;
    verifying["migration"] = Json{{"state", "verifying"}};
    Json done = storage_;
    done["stableStorageMode"] = "envelope_v1";
    done["migration"] = Json{{"state", "completed"}};
    // Replaces any steps still queued. Reads 1 and 2 show running, read 3 verifying, and from read
    // 4 on the state is completed with envelope_v1. The steps are full copies, so each read
    // overwrites edits made to storage() in the meantime.
    storageScript_ = {running, running, verifying, done};
    return HubResponse::json(Json{{"ok", true}});
  }
  // Also reached by a known storage or erase path with the wrong method.
  return HubResponse::error(404, QStringLiteral("not_found"));
}

}  // namespace wendrake::peers
