#pragma once
// The extension switches of the application (keepAlive).

#include "runtime/providers/provider.h"

namespace wendrake {

class ExtensionTogglesNotifier;
struct PurgeParticipant;

extern NotifierProvider<ExtensionTogglesNotifier> extensionTogglesProvider;

// The per-account caches of the switches; the holder is rebuilt from empty storage.
PurgeParticipant extensionTogglesPurgeParticipant();

}  // namespace wendrake
