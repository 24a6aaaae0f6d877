/*
 * Keeps one process-wide count of running external activities, raised by enter() and lowered by
 * leave(), which stops at zero.
 */
#include "app/services/lifecycle/external_activity_guard.h"

namespace wendrake {

namespace {
int& externalActivityCount() {
  static int count = 0;
  return count;
}
}  // namespace

int ExternalActivityGuard::count() { return externalActivityCount(); }

void ExternalActivityGuard::enter() { ++externalActivityCount(); }

void ExternalActivityGuard::leave() {
  if (externalActivityCount() > 0) --externalActivityCount();
}

}  // namespace wendrake
