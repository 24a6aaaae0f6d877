#pragma once
// Asynchronous operations one after another, in the order they arrive: enter()
// completes once every earlier holder has left, whatever its outcome. Holding the
// ticket is holding the gate; dropping it leaves. Used where a read-change-write
// of one stored value must not overlap another.

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "runtime/async/completer.h"

namespace wendrake {

class SerialGate {
 public:
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept : mine_(std::exchange(other.mine_, std::nullopt)) {}
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        leave();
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
    }

   private:
    friend class SerialGate;
    std::optional<Completer<void>> mine_;
  };

  // The gate may go away while callers wait; they still enter in order.
  QCoro::Task<Ticket> enter() {
    Ticket ticket;
    ticket.mine_.emplace();
    std::optional<Future<void>> previous = std::exchange(tail_, ticket.mine_->future());
    if (previous) {
      try {
        co_await *previous;
      } catch (...) {
        // An abandoned predecessor has finished as far as the order goes.
      }
    }
    co_return ticket;
  }

 private:
  std::optional<Future<void>> tail_;
};

}  // namespace wendrake
