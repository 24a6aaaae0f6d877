#pragma once
// Keeps the connects of one client from overlapping: a connect enters the gate and
// starts only after the one that held the gate when it arrived has left it, however
// that one ended. Holding the ticket is holding the gate; dropping it leaves.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"

namespace wendrake {

struct ConnectGateState {
  std::optional<Future<void>> held;  // the holder's leaving, none while free
};

class ConnectGate {
 public:
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), mine_(std::exchange(other.mine_, std::nullopt)) {}
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        leave();
        state_ = std::exchange(other.state_, nullptr);
        mine_ = std::exchange(other.mine_, std::nullopt);
      }
      return *this;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { leave(); }

    void leave() {
      if (!mine_) return;
      mine_->complete();
      mine_.reset();
      if (state_ && state_->held && state_->held->isCompleted()) state_->held.reset();
      state_.reset();
    }

   private:
    friend class ConnectGate;
    // The state outlives the gate, so a ticket whose client went away still leaves cleanly.
    std::shared_ptr<ConnectGateState> state_;
    std::optional<Completer<void>> mine_;
  };

  // Completes once the holder found on arrival has left; the ticket then holds the gate.
  QCoro::Task<Ticket> enter() {
    std::shared_ptr<ConnectGateState> state = state_;
    if (std::optional<Future<void>> previous = state->held) {
      try {
        co_await *previous;
      } catch (...) {
        // However the earlier holder ended, the gate is now this caller's.
      }
    }
    Ticket ticket;
    ticket.state_ = state;
    ticket.mine_.emplace();
    state->held = ticket.mine_->future();
    co_return ticket;
  }

  // Runs `operation` (a callable giving a QCoro::Task) inside the gate: it starts once
  // the holder found on arrival has left, and the gate is released however it ends;
  // its result or failure reaches the caller unchanged. Inside a coroutine, pass a
  // named operation: g++ 12 may destroy a capturing temporary of a co_await twice.
  template <class Operation>
  std::invoke_result_t<Operation&> run(Operation operation) {
    Ticket ticket = co_await enter();
    if constexpr (std::is_void_v<typename std::invoke_result_t<Operation&>::value_type>) {
      co_await operation();
    } else {
      co_return co_await operation();
    }
  }

  bool isFree() const { return !state_->held; }

 private:
  std::shared_ptr<ConnectGateState> state_ = std::make_shared<ConnectGateState>();
};

}  // namespace wendrake
