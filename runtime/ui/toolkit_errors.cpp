/*
 * Turns exceptions into reports and passes them to one process-wide handler, or to the console
 * when none is installed. runReportingToolkitErrors() wraps a call, and reportToolkitError() does
 * the delivery.
 */
#include "runtime/ui/toolkit_errors.h"

#include "runtime/async/microtask.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

ToolkitErrorHandler& installedHandler() {
  static ToolkitErrorHandler handler;
  return handler;
}

}  // namespace

ToolkitErrorHandler setToolkitErrorHandler(ToolkitErrorHandler handler) {
  // Swapping the new handler in and returning the old one lets a caller put the earlier handler
  // back later.
  return std::exchange(installedHandler(), std::move(handler));
}

void presentToolkitErrorOnConsole(const ToolkitError& error) {
  consoleLog(u"ui", QStringLiteral("error caught by %1: %2").arg(error.library, error.exception), LogLevel::warn);
}

void reportToolkitError(std::exception_ptr error, const char* library) {
  const ToolkitError report{QString::fromUtf8(describeException(error)), QString::fromUtf8(library), QString()};
  // A handler that throws must not take the UI down with it.
  try {
    if (installedHandler()) {
      installedHandler()(report);
    } else {
      presentToolkitErrorOnConsole(report);
    }
  } catch (...) {
    // The report still reaches the console when the handler failed partway.
    presentToolkitErrorOnConsole(report);
  }
}

void runReportingToolkitErrors(const std::function<void()>& fn, const char* library) {
  try {
    fn();
  } catch (...) {
    reportToolkitError(std::current_exception(), library);
  }
}

}  // namespace wendrake
