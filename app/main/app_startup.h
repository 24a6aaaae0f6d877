#pragma once
// The client's start-up order. Each step is awaited before the next; a failing step
// is reported and the next still runs, and the last step starts the root component
// with the route saved by the previous run.

#include <functional>
#include <optional>

#include "app/main/startup_sequence.h"
#include "app/services/navigation/saved_route.h"

namespace wendrake {

class Messenger;
class PluginRegistry;
class PreferenceStore;
class SecureStoreBridge;

// The decoded-image cache limit set at start.
inline constexpr int kImageCacheBytes = 33'554'432;

struct AppStartupSteps {
  // The store that the diagnostic switch and the saved route are read from.
  std::function<PreferenceStore&()> preferences;
  // The engine's channels; null where no engine runs.
  Messenger* messenger = nullptr;
  PluginRegistry* registry = nullptr;
  // The platform secure store the migrations move secrets into.
  std::function<SecureStoreBridge*()> secureStore;
  // Whether a refused secure-store write may fall back to the app-local secret
  // file; none lets the host decide (Linux hosts do).
  std::optional<bool> secretFileFallback;
  // Starts the root component; runs as the last step.
  std::function<void(std::optional<SavedRoute>)> startRoot;
};

StartupSequence appStartupSequence(AppStartupSteps steps);

}  // namespace wendrake
