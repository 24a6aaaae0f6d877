#pragma once
// A container subscription handed to a service as a plain Subscription, for the
// services that follow a holder through a callback.

#include <memory>

#include "runtime/async/stream.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

inline Subscription asSubscription(ProviderSubscription sub) {
  auto held = std::make_shared<ProviderSubscription>(std::move(sub));
  return Subscription([held] { held->close(); });
}

}  // namespace wendrake
