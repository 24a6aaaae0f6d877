#pragma once
// The voice-input session, one for the application (keepAlive).

#include "runtime/providers/provider.h"

namespace wendrake {

class AsrNotifier;

extern NotifierProvider<AsrNotifier> asrProvider;

}  // namespace wendrake
