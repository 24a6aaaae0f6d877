#pragma once
// A pending result that one side completes and any number of coroutines await.
// Waiters never run inside complete(): they resume on a later turn of the event
// loop, through the microtask queue. When the last Completer copy goes away
// without completing, waiters get a BrokenPromise error instead of hanging.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "runtime/async/microtask.h"

namespace wendrake {

struct BrokenPromise : std::runtime_error {
  BrokenPromise() : std::runtime_error("the pending result was abandoned") {}
};

namespace detail {

template <class T>
struct CompleterState {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Stored> value;
  std::exception_ptr error;
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;
  std::vector<std::function<void()>> callbacks;

  void finish() {
    done = true;
    for (auto h : waiters) scheduleMicrotask([h] { h.resume(); });
    waiters.clear();
    for (auto& cb : callbacks) scheduleMicrotask(std::move(cb));
    callbacks.clear();
  }
};

template <class T>
struct CompleterOwner {
  std::shared_ptr<CompleterState<T>> state = std::make_shared<CompleterState<T>>();
  CompleterOwner() = default;
  CompleterOwner(const CompleterOwner&) = delete;
  CompleterOwner& operator=(const CompleterOwner&) = delete;
  ~CompleterOwner() {
    if (!state->done) {
      state->error = std::make_exception_ptr(BrokenPromise());
      state->finish();
    }
  }
};

}  // namespace detail

// What co_await on a completer's future gives: the value, or the error rethrown.
template <class T>
class Future {
 public:
  Future() = default;
  explicit Future(std::shared_ptr<detail::CompleterState<T>> state) : state_(std::move(state)) {}

  bool isCompleted() const { return state_ && state_->done; }

  bool await_ready() const noexcept { return !state_ || state_->done; }
  void await_suspend(std::coroutine_handle<> h) { state_->waiters.push_back(h); }
  T await_resume() const {
    if (!state_) throw BrokenPromise();
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return *state_->value;
  }

  // Runs fn on a later turn once the result is there (at once queued, if it is).
  void whenComplete(std::function<void()> fn) const {
    if (!state_) return;
    if (state_->done) {
      scheduleMicrotask(std::move(fn));
    } else {
      state_->callbacks.push_back(std::move(fn));
    }
  }

 private:
  std::shared_ptr<detail::CompleterState<T>> state_;
};

template <class T>
class Completer {
 public:
  Completer() : owner_(std::make_shared<detail::CompleterOwner<T>>()) {}

  bool isCompleted() const { return owner_->state->done; }
  Future<T> future() const { return Future<T>(owner_->state); }

  // Completing twice is ignored and returns false.
  template <class U = T>
    requires(!std::is_void_v<U>)
  bool complete(U value) {
    auto& s = *owner_->state;
    if (s.done) return false;
    s.value.emplace(std::move(value));
    s.finish();
    return true;
  }
  template <class U = T>
    requires std::is_void_v<U>
  bool complete() {
    auto& s = *owner_->state;
    if (s.done) return false;
    s.value.emplace(true);
    s.finish();
    return true;
  }
  bool completeError(std::exception_ptr error) {
    auto& s = *owner_->state;
    if (s.done) return false;
    s.error = std::move(error);
    s.finish();
    return true;
  }

 private:
  std::shared_ptr<detail::CompleterOwner<T>> owner_;
};

}  // namespace wendrake
