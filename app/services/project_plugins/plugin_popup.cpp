/*
 * Reads the popup list of a plugin action. The title is the only member a popup must have, and
 * rows are checked separately, so a bad row disappears while the popup and its other rows remain.
 */
#include "app/services/project_plugins/plugin_popup.h"

#include "app/services/project_plugins/plugin_json_read.h"

namespace wendrake {

namespace pj = plugin_json;

std::optional<PluginPopupRow> PluginPopupRow::fromJson(const Json& value) {
  // Only the presence of a text key is checked; its value goes no further.
  if (!pj::text(value, "key")) return std::nullopt;
  std::optional<QString> primary = pj::text(value, "primary");
  if (!primary) return std::nullopt;
  PluginPopupRow row;
  row.primary = std::move(*primary);
  row.secondary = pj::text(value, "secondary");
  row.trailing = pj::text(value, "trailing");
  row.tone = pj::text(value, "tone");
  row.progress = pj::record<PluginProgress>(value, "progress", PluginProgress::fromJson);
  row.select = pj::text(value, "select");
  return row;
}

std::optional<PluginPopup> PluginPopup::fromJson(const Json& value) {
  std::optional<QString> title = pj::text(value, "title");
  if (!title) return std::nullopt;
  PluginPopup popup;
  popup.title = std::move(*title);
  popup.summary = pj::text(value, "summary");
  popup.progress = pj::record<PluginProgress>(value, "progress", PluginProgress::fromJson);
  popup.emptyState = pj::text(value, "empty_state");
  popup.rows = pj::records<PluginPopupRow>(value, "rows", PluginPopupRow::fromJson);
  // Taken from the hub as sent: rows skipped during reading do not set it.
  popup.truncated = pj::strictFlag(value, "truncated");
  return popup;
}

}  // namespace wendrake
