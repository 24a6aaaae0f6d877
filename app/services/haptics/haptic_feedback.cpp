#include "app/services/haptics/haptic_feedback.h"

namespace wendrake {

namespace {
int lightImpacts = 0;  // the event loop's thread only
}  // namespace

void HapticFeedback::lightImpact() { ++lightImpacts; }

int HapticFeedback::lightImpactCount() { return lightImpacts; }

}  // namespace wendrake
