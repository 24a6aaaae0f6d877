#pragma once
// The agent registry's sync with the hub for the life of the application: it
// follows the account session and fetches the hub's registry once per account.

#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

class AgentRegistrySync;

extern Provider<std::shared_ptr<AgentRegistrySync>> agentRegistrySyncProvider;  // keepAlive

}  // namespace wendrake
