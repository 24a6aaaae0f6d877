#pragma once
// Something the user can trigger from a plugin: a hub action, a registered in-app
// destination, a popup list or a small web page, with footer actions of its own.

#include <optional>
#include <vector>

#include <QString>

#include "app/services/project_plugins/plugin_popup.h"

namespace wendrake {

struct PluginDestination {
  QString surface;
  QString view;

  // Only "files" (browser, recent, git), "extension.popup" (status) and
  // "extension.web" (page) can be opened.
  bool isRegistered() const;
  static std::optional<PluginDestination> fromJson(const Json& value);
  bool operator==(const PluginDestination&) const = default;
};

struct PluginAction {
  QString actionId;
  QString label;
  std::optional<QString> icon;  // views use "play" when none
  QString effect;               // "read" by default
  bool requiresConfirmation = false;
  bool available = true;  // false only for the literal false
  std::optional<QString> unavailableReason;
  std::optional<QString> navigate;
  std::optional<PluginDestination> destination;
  std::optional<PluginPopup> popup;
  std::optional<QString> webHtml;  // "web" -> "html"
  std::vector<PluginAction> footerActions;

  // "write-project" and "external" change something; every other effect only reads.
  bool isMutating() const;
  static std::optional<PluginAction> fromJson(const Json& value);
  bool operator==(const PluginAction&) const = default;
};

}  // namespace wendrake
