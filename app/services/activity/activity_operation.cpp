/*
 * Writes an operation record as a JSON object, with kind and status as fixed texts. The activity
 * log also builds its "operation." messages from the status names, so changing one changes both.
 */
#include "app/services/activity/activity_operation.h"

namespace wendrake {

// The argument is ignored because the enum has a single value; a second kind needs a case
// distinction here.
QString activityOperationKindName(ActivityOperationKind) { return QStringLiteral("work_launch"); }

QString activityOperationStatusName(ActivityOperationStatus status) {
  switch (status) {
    case ActivityOperationStatus::running: return QStringLiteral("running");
    case ActivityOperationStatus::succeeded: return QStringLiteral("succeeded");
    case ActivityOperationStatus::failed: return QStringLiteral("failed");
    case ActivityOperationStatus::cancelled: return QStringLiteral("cancelled");
    case ActivityOperationStatus::superseded: return QStringLiteral("superseded");
  }
  return QStringLiteral("running");
}

Json ActivityOperation::toJson() const {
  Json j = Json::object();
  j["id"] = json::toStd(id);
  j["kind"] = json::toStd(activityOperationKindName(kind));
  j["status"] = json::toStd(activityOperationStatusName(status));
  j["started_at"] = startedAt;
  // Both branches are wrapped in Json because the conditional operator needs a common type.
  j["ended_at"] = endedAt ? Json(*endedAt) : Json(nullptr);
  j["title"] = json::toStd(title);
  j["current_step"] = json::textOrNull(currentStep);
  j["connection_id"] = json::textOrNull(connectionId);
  j["machine_id"] = json::textOrNull(machineId);
  j["session_name"] = json::textOrNull(sessionName);
  j["pane_id"] = json::textOrNull(paneId);
  j["ctx"] = ctx;
  return j;
}

}  // namespace wendrake
