#include "app/services/haptics/haptic_feedback.h"

namespace wendrake {

namespace {
// The event loop's thread only.
int lightImpacts = 0;
int mediumImpacts = 0;
int selectionClicks = 0;
}  // namespace

void HapticFeedback::lightImpact() { ++lightImpacts; }
void HapticFeedback::mediumImpact() { ++mediumImpacts; }
void HapticFeedback::selectionClick() { ++selectionClicks; }

int HapticFeedback::lightImpactCount() { return lightImpacts; }
int HapticFeedback::mediumImpactCount() { return mediumImpacts; }
int HapticFeedback::selectionClickCount() { return selectionClicks; }

}  // namespace wendrake
