#include "app/providers/full_capture_provider.h"

namespace wendrake {

Provider<bool> fullCaptureEnabledProvider("fullCaptureEnabled", [](Ref&) { return false; });

}  // namespace wendrake
