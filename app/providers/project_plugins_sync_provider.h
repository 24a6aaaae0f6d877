#pragma once
// The plugin catalog's sync with the hub for the life of the application: the root
// component watches it from start to end.

#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

class ProjectPluginsSync;
struct PurgeParticipant;

extern Provider<std::shared_ptr<ProjectPluginsSync>> projectPluginsSyncProvider;  // keepAlive

// The per-account catalog caches.
PurgeParticipant projectPluginsPurgeParticipant();

}  // namespace wendrake
