#pragma once
// Work that must run soon, but not inside the current call: on a later turn of the
// event loop, in the order it was queued, before the loop waits for new events.

#include <exception>
#include <functional>

namespace wendrake {

void scheduleMicrotask(std::function<void()> task);

// Runs every queued microtask, including those queued meanwhile; true when any ran.
// The event loop does this on its own; the fake clock calls it between timers.
bool runPendingMicrotasks();

// Uncaught errors of spawned work, microtasks and timers end up here.
using UncaughtErrorHandler = std::function<void(std::exception_ptr error, const char* where)>;
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaught(std::exception_ptr error, const char* where);
// Text of an exception_ptr for logs.
const char* describeException(const std::exception_ptr& error);

// Calls fn and reports anything it throws.
void runGuarded(const std::function<void()>& fn, const char* where);

}  // namespace wendrake
