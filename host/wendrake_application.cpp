/*
 * Catches what an event handler throws, reports it and returns false, so the event counts as not
 * handled.
 */
#include "host/wendrake_application.h"

#include "runtime/ui/toolkit_errors.h"

namespace wendrake {

bool WendrakeApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    reportToolkitError(std::current_exception(), "events");
    return false;
  }
}

}  // namespace wendrake
