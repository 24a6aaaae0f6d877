/*
 * Registers a handler that turns a scripted batch into translations keyed by each item's key. It
 * tests the bearer prefix first, then the scripted status, then the body, so the earliest failure
 * decides the answer.
 */
#include "tests/peers/test_hub_localize.h"

namespace wendrake::peers {

void installLocalizeRoute(TestHub& hub, LocalizeScript script) {
  // Defaults go in before the lambda copies the script: the handler calls both functions
  // unchecked, and an empty std::function throws.
  if (!script.translate) {
    script.translate = [](const QString& language, const QString&, const QString& english) {
      // The two-argument arg() substitutes in one pass, so a "%1" inside the English text
      // survives.
      return QStringLiteral("[%1] %2").arg(language, english);
    };
  }
  if (!script.localeTag) {
    script.localeTag = [](const QString& language, bool dialect) {
      return dialect ? language + QStringLiteral("-dialect") : language;
    };
  }
  hub.route("POST", QStringLiteral("/v1/localize/batch"), [script](const HubRequest& request) {
    if (!request.header("authorization").startsWith("Bearer ")) {
      return HubResponse::error(401, QStringLiteral("missing_token"));
    }
    // Comes before parsing, so a scripted 503 also answers a malformed body with 503, not 400.
    if (script.status < 200 || script.status > 299) {
      return HubResponse::error(script.status, QStringLiteral("localize_failed")).delayed(script.delay);
    }
    const auto body = request.json();
    if (!body || !body->is_object()) return HubResponse::error(400, QStringLiteral("bad_request"));
    const QString language = json::readQString(*body, "language").value_or(QStringLiteral("en"));
    const bool dialect = json::readBool(*body, "dialect").value_or(false);
    Json translations = Json::object();
    if (const Json* items = json::readArray(*body, "items")) {
      for (const Json& item : *items) {
        const auto key = json::readQString(item, "key");
        const auto english = json::readQString(item, "en");
        // Items lacking either string are skipped; a repeated key keeps its last translation.
        if (key && english) translations[key->toStdString()] = script.translate(language, *key, *english).toStdString();
      }
    }
    return HubResponse::json(Json{{"localeTag", script.localeTag(language, dialect).toStdString()},
                                  {"translations", std::move(translations)},
                                  {"language", language.toStdString()}})
        .delayed(script.delay);
  });
}

}  // namespace wendrake::peers
