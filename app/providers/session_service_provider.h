#pragma once
// The application's one terminal session service, kept for the rest of the
// application once something has read it.

#include "runtime/providers/provider.h"

namespace wendrake {

class SessionServiceNotifier;

extern NotifierProvider<SessionServiceNotifier> sessionServiceProvider;

}  // namespace wendrake
