#pragma once
// Serial writes behind the caller: each write runs on a later turn of the event
// loop, strictly after every write queued before it.

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/async/completer.h"

namespace wendrake {

class WriteChain {
 public:
  WriteChain();

  // A write that throws is reported as uncaught and does not stop the chain.
  void enqueue(std::function<void()> write);
  // Completes once every write queued so far has run; complete while nothing is queued.
  Future<void> drained() const { return last_; }
  // Writes queued but not yet run are skipped (tests start clean with it).
  void clear();

 private:
  std::shared_ptr<std::uint64_t> generation_;
  Future<void> last_;
};

}  // namespace wendrake
