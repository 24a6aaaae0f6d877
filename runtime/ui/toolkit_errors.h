#pragma once
// Errors that the UI layer catches while building, painting or delivering events
// to widgets. They are reported here instead of unwinding through Qt, which does
// not allow exceptions to cross its event handlers.

#include <exception>
#include <functional>

#include <QString>

namespace wendrake {

struct ToolkitError {
  QString exception;  // the error's text
  QString library;    // which part of the UI layer caught it ("widgets", "events")
  QString stack;      // empty when no trace is available
};

using ToolkitErrorHandler = std::function<void(const ToolkitError&)>;

// The default handler writes the error to the console. Returns the previous handler;
// an empty handler restores the default.
ToolkitErrorHandler setToolkitErrorHandler(ToolkitErrorHandler handler);

// The console line of the default presentation; installed handlers call it first.
void presentToolkitErrorOnConsole(const ToolkitError& error);

void reportToolkitError(std::exception_ptr error, const char* library);

// Calls fn; anything it throws is reported as a toolkit error of `library`.
void runReportingToolkitErrors(const std::function<void()>& fn, const char* library);

}  // namespace wendrake
