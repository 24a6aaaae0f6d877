#pragma once
// Haptic feedback. The desktop host has no actuator, so each kind is only counted;
// the counts let tests see which feedback a gesture asked for.

namespace wendrake {

class HapticFeedback {
 public:
  static void lightImpact();
  static void mediumImpact();
  static void selectionClick();
  // Taps of each kind asked for since the process started.
  static int lightImpactCount();
  static int mediumImpactCount();
  static int selectionClickCount();
};

}  // namespace wendrake
