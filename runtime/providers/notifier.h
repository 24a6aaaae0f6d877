#pragma once
// State holders. A holder owns exactly one state record and publishes a new record
// when an operation changes it; an equal record is not published.

#include <functional>

#include "runtime/async/stream.h"

namespace wendrake {

// What the provider container needs of every object it holds: a change signal.
class NotifierBase {
 public:
  NotifierBase() = default;
  NotifierBase(const NotifierBase&) = delete;
  NotifierBase& operator=(const NotifierBase&) = delete;
  virtual ~NotifierBase() = default;

  // Called after every publish, synchronously, in subscription order.
  [[nodiscard]] Subscription addListener(std::function<void()> onChange) {
    return changes_.listen([fn = std::move(onChange)](const Tick&) { fn(); });
  }

 protected:
  void notifyListeners() { changes_.add(Tick{}); }

 private:
  struct Tick {};
  Stream<Tick> changes_;
};

template <class S>
class Notifier : public NotifierBase {
 public:
  using State = S;

  explicit Notifier(S initial = S{}) : state_(std::move(initial)) {}

  const S& state() const { return state_; }

 protected:
  // Publishes `next` unless it equals the current record; true when it published.
  bool setState(S next) {
    if (next == state_) return false;
    state_ = std::move(next);
    notifyListeners();
    return true;
  }
  // For a record too large to copy at every change (a journal of many rows): `change`
  // edits the record where it stands and returns whether it changed anything, and
  // only then is it published.
  template <class F>
  bool updateState(F&& change) {
    if (!change(state_)) return false;
    notifyListeners();
    return true;
  }

 private:
  S state_;
};

// The holder of a computed provider's value.
template <class V>
class ValueHolder final : public NotifierBase {
 public:
  explicit ValueHolder(V value) : value_(std::move(value)) {}
  const V& value() const { return value_; }
  void replace(V next) {
    if constexpr (std::equality_comparable<V>) {
      if (next == value_) return;
    }
    value_ = std::move(next);
    notifyListeners();
  }

 private:
  V value_;
};

}  // namespace wendrake
