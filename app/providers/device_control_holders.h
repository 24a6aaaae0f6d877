#pragma once
// Hands remote device control the application's state holders, read from the
// container as each command asks for them.

#include "app/services/device_control/device_control_holders.h"

namespace wendrake {

class ProviderContainer;

// `container` must outlive every runner built with the answer.
DeviceControlHolders deviceControlHolders(ProviderContainer& container);

}  // namespace wendrake
