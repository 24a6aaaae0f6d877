#include "runtime/async/write_chain.h"

#include "runtime/async/microtask.h"

namespace wendrake {

namespace {

Future<void> completedFuture() {
  Completer<void> done;
  done.complete();
  return done.future();
}

}  // namespace

WriteChain::WriteChain() : generation_(std::make_shared<std::uint64_t>(0)), last_(completedFuture()) {}

void WriteChain::enqueue(std::function<void()> write) {
  Completer<void> done;
  last_ = done.future();
  // Microtasks run in queue order, and each write runs to its end, so writes never overlap.
  scheduleMicrotask([generation = generation_, queuedIn = *generation_, write = std::move(write), done]() mutable {
    if (*generation == queuedIn) runGuarded(write, "queued write");
    done.complete();
  });
}

void WriteChain::clear() {
  ++*generation_;
  last_ = completedFuture();
}

}  // namespace wendrake
