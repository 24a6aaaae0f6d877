// Where the recovery and transition paths meet the input delivery: loading a
// connection's stored queue on the warm and adopt paths, nudging the queue flush and
// the undelivered wheel input once the daemon link is authenticated. The input
// delivery fills these in; until it is wired into the service they do nothing.
#include "app/services/session/session_service.h"

namespace wendrake {

QCoro::Task<void> SessionServiceNotifier::_loadQueuedInputForConnection(QString) { co_return; }

void SessionServiceNotifier::_pokeQueueFlush() {}

QCoro::Task<void> SessionServiceNotifier::_flushUndeliveredWheel() { co_return; }

}  // namespace wendrake
