#pragma once
// The engine's messenger and plugin registry, for the services that speak to the
// host over method channels. Both are null where no engine runs (tests that give
// their own through an override).

#include "runtime/providers/provider.h"

namespace wendrake {

class Messenger;
class PluginRegistry;

struct PlatformChannels {
  Messenger* messenger = nullptr;
  PluginRegistry* registry = nullptr;
  bool operator==(const PlatformChannels&) const = default;
};

extern Provider<PlatformChannels> platformChannelsProvider;  // keepAlive

}  // namespace wendrake
