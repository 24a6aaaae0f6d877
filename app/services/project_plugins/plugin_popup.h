#pragma once
// A list a plugin action shows in a bottom sheet: a title, a summary, an optional
// progress and its rows. A row's "select" value becomes the project's selection
// when the user picks it.

#include <optional>
#include <vector>

#include <QString>

#include "app/services/project_plugins/plugin_decoration.h"

namespace wendrake {

struct PluginPopupRow {
  QString primary;
  std::optional<QString> secondary;
  std::optional<QString> trailing;
  std::optional<QString> tone;  // none: the default text colour
  std::optional<PluginProgress> progress;
  std::optional<QString> select;

  // Needs a text "key" (not kept) and a text "primary".
  static std::optional<PluginPopupRow> fromJson(const Json& value);
  bool operator==(const PluginPopupRow&) const = default;
};

struct PluginPopup {
  QString title;
  std::optional<QString> summary;
  std::optional<PluginProgress> progress;
  std::optional<QString> emptyState;
  std::vector<PluginPopupRow> rows;
  bool truncated = false;

  static std::optional<PluginPopup> fromJson(const Json& value);
  bool operator==(const PluginPopup&) const = default;
};

}  // namespace wendrake
