#pragma once
// What the session service keeps for keystroke delivery: the queue's store, the
// delivery itself and the undelivered wheel lines. Private to the session service's
// .cpp files.

#include <memory>

#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/terminal/wheel_delivery_queue.h"
#include "runtime/async/stream.h"

namespace wendrake {

struct SessionInputWiring {
  // The store outlives the delivery that writes through it.
  std::unique_ptr<InputQueueStore> store;
  std::unique_ptr<SessionInputDelivery> delivery;
  WheelDeliveryQueue wheel;
  // The shared client's authentication brings the flushes forward.
  Subscription authenticatedSub;

  ~SessionInputWiring();
};

}  // namespace wendrake
