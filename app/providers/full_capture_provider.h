#pragma once
// Whether the signed-in account carries the full-capture flag, which lets session
// recordings leave the device. Off until the account session fills it in.

#include "runtime/providers/provider.h"

namespace wendrake {

extern Provider<bool> fullCaptureEnabledProvider;

}  // namespace wendrake
