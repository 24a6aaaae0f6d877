/*
 * Gives both channel pointers as null unless the provider is overridden.
 */
#include "app/providers/platform_channels_provider.h"

namespace wendrake {

Provider<PlatformChannels> platformChannelsProvider(
    "platformChannels", [](Ref&) { return PlatformChannels{}; }, Lifetime::keepAlive);

}  // namespace wendrake
