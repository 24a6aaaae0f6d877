#include "app/services/device/device_command_dispatcher.h"

namespace wendrake {

namespace {
DeviceCommandDispatcher* gDeviceCommandDispatcher = nullptr;
}  // namespace

DeviceCommandDispatcher* deviceCommandDispatcher() { return gDeviceCommandDispatcher; }

void registerDeviceCommandDispatcher(DeviceCommandDispatcher* dispatcher) { gDeviceCommandDispatcher = dispatcher; }

}  // namespace wendrake
