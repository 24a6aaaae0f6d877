#pragma once
// The process-wide slot of remote device control's command dispatcher. The slot is
// empty until remote device control registers its dispatcher at start; the hub link
// then answers "device_command" with "dispatcher_unavailable".

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"

namespace wendrake {

class DeviceCommandDispatcher {
 public:
  virtual ~DeviceCommandDispatcher() = default;
  // `command` holds "command" first, then the arguments; `requestId` is the hub's id
  // of the request, for the dispatcher's own records only. The result goes back to
  // the hub as it is; a failure may be thrown.
  virtual QCoro::Task<Json> handleRemote(Json command, QString requestId) = 0;
};

// Not owned; null while none is registered. Registering null empties the slot.
DeviceCommandDispatcher* deviceCommandDispatcher();
void registerDeviceCommandDispatcher(DeviceCommandDispatcher* dispatcher);

}  // namespace wendrake
