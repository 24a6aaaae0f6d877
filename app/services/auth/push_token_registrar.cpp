/*
 * Asks the push adapter to prepare itself and then for its registration, turning an exception from
 * either step into a call of the error callback.
 */
#include "app/services/auth/push_token_registrar.h"

#include <exception>

#include "runtime/async/microtask.h"

namespace wendrake {

PushTokenRegistrar::PushTokenRegistrar(std::unique_ptr<PushProviderAdapter> adapter, ErrorCallback onError)
    : adapter_(std::move(adapter)), onError_(std::move(onError)) {}

QCoro::Task<void> PushTokenRegistrar::registerAfterLogin(QString /*accessToken*/) {
  // Local copies keep the adapter and callback alive while the coroutine is suspended, even if the
  // registrar is destroyed.
  const std::shared_ptr<PushProviderAdapter> adapter = adapter_;
  const ErrorCallback onError = onError_;
  try {
    co_await adapter->prepare();
    const std::optional<PushRegistration> registration = co_await adapter->currentRegistration();
    if (!registration) co_return;
  } catch (...) {
    if (onError) onError(QString::fromUtf8(describeException(std::current_exception())));
  }
}

}  // namespace wendrake
