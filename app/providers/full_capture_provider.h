#pragma once
// Whether the signed-in account carries the full-capture flag, which lets session
// recordings leave the device. Off unless the account record says so.

#include "runtime/providers/provider.h"

namespace wendrake {

extern Provider<bool> fullCaptureEnabledProvider;

}  // namespace wendrake
