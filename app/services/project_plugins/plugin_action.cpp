/*
 * Builds plugin actions from the hub's JSON and classifies them: whether a destination can be
 * opened and whether an effect changes something. Only the identifying texts are required; a
 * malformed optional member becomes none or its default and does not reject the action.
 */
#include "app/services/project_plugins/plugin_action.h"

#include "app/services/project_plugins/plugin_json_read.h"

namespace wendrake {

namespace pj = plugin_json;

// fromJson accepts any two texts, so a destination that was built can still be unregistered, such
// as surface "files" with view "status".
bool PluginDestination::isRegistered() const {
  if (surface == QLatin1String("files"))
    return view == QLatin1String("browser") || view == QLatin1String("recent") || view == QLatin1String("git");
  if (surface == QLatin1String("extension.popup")) return view == QLatin1String("status");
  if (surface == QLatin1String("extension.web")) return view == QLatin1String("page");
  return false;
}

std::optional<PluginDestination> PluginDestination::fromJson(const Json& value) {
  std::optional<QString> surface = pj::text(value, "surface");
  std::optional<QString> view = pj::text(value, "view");
  if (!surface || !view) return std::nullopt;
  return PluginDestination{std::move(*surface), std::move(*view)};
}

bool PluginAction::isMutating() const {
  return effect == QLatin1String("write-project") || effect == QLatin1String("external");
}

std::optional<PluginAction> PluginAction::fromJson(const Json& value) {
  std::optional<QString> actionId = pj::text(value, "action_id");
  std::optional<QString> label = pj::text(value, "label");
  if (!actionId || !label) return std::nullopt;
  PluginAction a;
  a.actionId = std::move(*actionId);
  a.label = std::move(*label);
  a.icon = pj::text(value, "icon");
  a.effect = pj::textOr(value, "effect", QStringLiteral("read"));
  a.requiresConfirmation = pj::strictFlag(value, "requires_confirmation");
  const Json* available = pj::find(value, "available");
  // The reverse of strictFlag: a missing member, a null or the text "false" leaves the action
  // available.
  a.available = !(available && available->is_boolean() && !available->get<bool>());
  a.unavailableReason = pj::text(value, "unavailable_reason");
  a.navigate = pj::text(value, "navigate");
  a.destination = pj::record<PluginDestination>(value, "destination", PluginDestination::fromJson);
  a.popup = pj::record<PluginPopup>(value, "popup", PluginPopup::fromJson);
  if (const Json* web = pj::find(value, "web"); web && web->is_object()) a.webHtml = pj::text(*web, "html");
  // Recurses, so footer actions may carry footers of their own; one without an id or label is
  // dropped while its parent stays.
  a.footerActions = pj::records<PluginAction>(value, "footer_actions", PluginAction::fromJson);
  return a;
}

}  // namespace wendrake
