#pragma once
// Extension discovery for the whole run (keepAlive).

#include "runtime/providers/provider.h"

namespace wendrake {

class ExtensionDiscovery;

extern NotifierProvider<ExtensionDiscovery> extensionDiscoveryProvider;

}  // namespace wendrake
