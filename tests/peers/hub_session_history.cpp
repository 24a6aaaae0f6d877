/*
 * Answers both routes from this object's members as they stand when a request arrives, so entries,
 * a scripted answer or a hook set after construction still take effect.
 */
#include "tests/peers/hub_session_history.h"

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

HubSessionHistory::HubSessionHistory(TestHub& hub) {
  hub.route("GET", QStringLiteral("/v1/mesh/session-history"), [this](const HubRequest& request) {
    // Counted before the token check, so a request refused with 401 raises the count too, while a
    // refused restore leaves no recorded body.
    ++historyRequests_;
    if (request.header("Authorization").isEmpty()) return HubResponse::error(401, QStringLiteral("unauthorized"));
    Json list = Json::array();
    for (const Json& e : entries_) list.push_back(e);
    return HubResponse::json(Json{{"entries", std::move(list)}});
  });
  hub.route("POST", QStringLiteral("/v1/mesh/session-restore"), [this](const HubRequest& request) {
    if (request.header("Authorization").isEmpty()) return HubResponse::error(401, QStringLiteral("unauthorized"));
    // A body that is not JSON is recorded as {}, which keeps one recorded body per authorized
    // restore.
    const Json body = request.json().value_or(Json::object());
    restoreBodies_.push_back(body);
    Json answer = restoreAnswer_.value_or(
        Json{{"restored", Json{{"ok", true}, {"restoredPanes", Json::array({Json{{"pane_id", "%0"}}})}}}});
    if (onRestore) {
      if (std::optional<Json> replaced = onRestore(body)) answer = std::move(*replaced);
    }
    return HubResponse::json(answer);
  });
}

// The id comes from the time alone: 1000 gives "obs-1000", so entries with equal times share an
// id.
Json HubSessionHistory::entry(const QString& node, const QString& session, qint64 observedAtMs, int windows, int panes) {
  return Json{{"observation_id", "obs-" + std::to_string(observedAtMs)},
              {"observed_at_ms", observedAtMs},
              {"node", node.toStdString()},
              {"session_name", session.toStdString()},
              {"window_count", windows},
              {"pane_count", panes},
              {"source", "layout_change"}};
}

}  // namespace wendrake::peers
