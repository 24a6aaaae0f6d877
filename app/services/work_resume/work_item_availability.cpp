/*
 * Reduces liveness, machine connection, pane presence and resumability to one availability, where
 * the first matching test wins.
 */
#include "app/services/work_resume/work_item_availability.h"

#include "app/models/resume_item.h"

namespace wendrake {

bool workItemCanResume(const ResumeItem& item) {
  return (item.agent && item.sessionId) || (item.resumeCommand && !item.resumeCommand->isEmpty());
}

WorkAvailability availabilityFor(const ResumeItem& item, bool machineConnected, bool paneInTree) {
  return classifyAvailability(machineConnected, item.liveness, paneInTree, workItemCanResume(item));
}

WorkAvailability classifyAvailability(bool machineConnected, const QString& liveness, bool paneInTree, bool canResume) {
  if (!machineConnected) return WorkAvailability::offline;
  if (liveness == u"offline" || liveness == u"live_unreachable") return WorkAvailability::offline;
  // A "live" item whose pane is not in the tree falls through: it becomes resumable if it can be
  // resumed, otherwise noSurface.
  if (liveness == u"live" && paneInTree) return WorkAvailability::live;
  return canResume ? WorkAvailability::resumable : WorkAvailability::noSurface;
}

}  // namespace wendrake
