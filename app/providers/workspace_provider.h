#pragma once
// The wall's state holder and the capacity the wall last laid out; how many slots
// a push may use.

#include "app/services/device/device_class.h"
#include "app/services/workspace/workspace_notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

extern NotifierProvider<WorkspaceNotifier> workspaceProvider;                           // keepAlive
extern NotifierProvider<WorkspaceWallCapacityNotifier> workspaceWallCapacityProvider;  // keepAlive

// How many slots a push may use: the wall's published capacity, else (before any
// layout) the split view's maximum for the class.
int wallOpenCapacity(ProviderContainer& container, DeviceClass deviceClass);

}  // namespace wendrake
