#include "app/services/activity/activity_operation.h"

namespace wendrake {

namespace {

Json optionalText(const std::optional<QString>& value) {
  return value ? Json(json::toStd(*value)) : Json(nullptr);
}

}  // namespace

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
  j["ended_at"] = endedAt ? Json(*endedAt) : Json(nullptr);
  j["title"] = json::toStd(title);
  j["current_step"] = optionalText(currentStep);
  j["connection_id"] = optionalText(connectionId);
  j["machine_id"] = optionalText(machineId);
  j["session_name"] = optionalText(sessionName);
  j["pane_id"] = optionalText(paneId);
  j["ctx"] = ctx;
  return j;
}

}  // namespace wendrake
