#pragma once
// The session recorder as the application sees it: whenever it is built it sets the
// upload switch from the full-capture flag (which it watches), and the readers of the
// hub address and the access token, read at each use. The root component watches it
// for the life of the application; until then nothing is uploaded.

#include "runtime/providers/provider.h"

namespace wendrake {

class SessionRecorder;

extern Provider<SessionRecorder*> recorderWiringProvider;  // keepAlive

}  // namespace wendrake
