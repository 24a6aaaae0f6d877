#pragma once
// A container listen handed to a service as a plain Subscription, so the service need
// not know the container; cancelling it (or letting it go) ends the listen.

#include <memory>
#include <utility>

#include "runtime/async/stream.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

template <class P, class F>
Subscription listenAsSubscription(ProviderContainer& container, const P& provider, F&& onChange,
                                  bool fireImmediately = false) {
  auto inner = std::make_shared<ProviderSubscription>(
      container.listen(provider, std::forward<F>(onChange), fireImmediately));
  return Subscription([inner] { inner->close(); });
}

}  // namespace wendrake
