#pragma once
// The plugin contributions of projects: the hub client of the signed-in account, one
// cached state per project key (kept for the life of the application) and one
// selection per pane or project.

#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class ProjectPluginClient;
class PluginContributionsNotifier;
class PluginSelectionNotifier;
struct PluginProjectKey;

// A client while signed in with an access token; none otherwise. Every change of the
// sign-in state or the hub address gives a new value.
extern Provider<std::optional<ProjectPluginClient>> projectPluginClientProvider;

// Evaluated again when the client changes, when invalidated and when the extension
// toggles holder is replaced; a plugin's switch alone does not.
extern NotifierProviderFamily<PluginContributionsNotifier, PluginProjectKey> projectPluginContributionsProvider;

// Keyed by pluginSelectionId; nothing is persisted.
extern NotifierProviderFamily<PluginSelectionNotifier, QString> pluginSelectionProvider;

}  // namespace wendrake
