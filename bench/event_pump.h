#pragma once
// Waiting in a benchmark while the event loop serves the client and the peers.
#include <functional>

namespace wendrake {

// Runs the event loop (and the microtasks) until `done` holds; false after `timeoutMs`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace wendrake
