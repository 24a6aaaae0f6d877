#pragma once
// The application's one terminal session service, kept for the rest of the
// application once something has read it, and the wiring that hands it the other
// holders it works with.

#include "app/services/session/session_service.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;
struct PurgeParticipant;

extern NotifierProvider<SessionServiceNotifier> sessionServiceProvider;

// The session service's view of the container's holders; each is read when the
// service first asks for it.
SessionServiceDeps sessionServiceDeps(ProviderContainer& container);

// The account purge's part for queued input: the queue folder, the legacy
// "input_queue:" keys and the session service's items in memory.
PurgeParticipant inputQueuePurgeParticipant();

}  // namespace wendrake
