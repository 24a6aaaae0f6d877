#pragma once
// Light haptic taps. The desktop has no haptic engine, so a tap does nothing there;
// each one is counted so that tests can see that a gesture asked for it.

namespace wendrake {

class HapticFeedback {
 public:
  static void lightImpact();
  // Light taps asked for since the process started.
  static int lightImpactCount();
};

}  // namespace wendrake
