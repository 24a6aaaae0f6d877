#pragma once
// The extension switches of the application (keepAlive).

#include "runtime/providers/provider.h"

namespace wendrake {

class ExtensionTogglesNotifier;

extern NotifierProvider<ExtensionTogglesNotifier> extensionTogglesProvider;

}  // namespace wendrake
