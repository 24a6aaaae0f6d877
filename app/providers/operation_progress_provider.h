#pragma once
// The work launch controller: its state is none until the first launch and stays at
// the last launch's progress afterwards.

#include "runtime/providers/provider.h"

namespace wendrake {

class OperationProgressController;
class ProviderContainer;
struct WorkLaunchPorts;

// The launch's collaborators taken from the container's holders.
WorkLaunchPorts workLaunchPortsFor(ProviderContainer& container);

extern NotifierProvider<OperationProgressController> operationProgressProvider;  // keepAlive

}  // namespace wendrake
