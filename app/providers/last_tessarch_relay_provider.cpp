/*
 * Registers the relay receipt holder as keepAlive, so its serial count outlasts its watchers.
 */
#include "app/providers/last_tessarch_relay_provider.h"

namespace wendrake {

NotifierProvider<LastTessarchRelayNotifier> lastTessarchRelayProvider(
    "lastTessarchRelay", [](Ref&) { return std::make_unique<LastTessarchRelayNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
