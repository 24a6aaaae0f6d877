#pragma once
// An asynchronous state holder: its state is an AsyncValue<T> that starts loading
// and runs `build` on a later turn; `refresh` publishes loading (keeping the latest
// data) and runs it again. A build overtaken by a newer one, or finishing after the
// holder went, is dropped. What `build` throws becomes the error state.
//
// As a provider (makeAsyncProvider) the create function may watch other providers:
// a change rebuilds the holder, which drops the older build's result.

#include <exception>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_value.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

template <class T>
class AsyncNotifier : public Notifier<AsyncValue<T>> {
 public:
  using Build = std::function<QCoro::Task<T>()>;

  // With an empty `build` a subclass overrides `build()`.
  explicit AsyncNotifier(Build build = {}) : build_(std::move(build)) {
    scheduleMicrotask([this, alive = alive_.token()] {
      if (alive && !started_) spawn(refreshNow(false), "async provider build");
    });
  }

  // Publishes loading, then the outcome of build. Completes when this build is done
  // or was dropped.
  QCoro::Task<void> refresh() { return refreshNow(true); }

  // The data, or null while loading or after an error.
  const T* dataOrNull() const { return this->state().dataOrNull(); }

 protected:
  virtual QCoro::Task<T> build() { return build_(); }
  void publish(AsyncValue<T> next) { this->setState(std::move(next)); }
  AliveToken aliveToken() const { return alive_.token(); }

 private:
  QCoro::Task<void> refreshNow(bool publishLoading) {
    started_ = true;
    const int serial = ++serial_;
    const AliveToken alive = alive_.token();
    if (publishLoading) this->setState(AsyncValue<T>::loading(this->state().latest()));
    std::optional<T> value;
    QString failure;
    try {
      QCoro::Task<T> task = build();
      value.emplace(co_await std::move(task));
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    } catch (...) {
      failure = QStringLiteral("unknown error");
    }
    if (!alive || serial != serial_) co_return;
    if (value) {
      this->setState(AsyncValue<T>::data(std::move(*value)));
    } else {
      this->setState(AsyncValue<T>::error(failure, this->state().latest()));
    }
  }

  Build build_;
  int serial_ = 0;
  bool started_ = false;
  AliveFlag alive_;
};

// A provider of an AsyncNotifier<T> whose build comes from `make`, which may watch.
template <class T>
NotifierProvider<AsyncNotifier<T>> makeAsyncProvider(
    const char* name, std::function<typename AsyncNotifier<T>::Build(Ref&)> make,
    Lifetime lifetime = Lifetime::autoDispose) {
  return NotifierProvider<AsyncNotifier<T>>(
      name, [make = std::move(make)](Ref& ref) { return std::make_unique<AsyncNotifier<T>>(make(ref)); }, lifetime);
}

}  // namespace wendrake
