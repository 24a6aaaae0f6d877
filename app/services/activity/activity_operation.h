#pragma once
// A long-running operation tracked by the activity log; each change replaces the record.

#include <optional>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

enum class ActivityOperationKind { workLaunch };
enum class ActivityOperationStatus { running, succeeded, failed, cancelled, superseded };

QString activityOperationKindName(ActivityOperationKind kind);        // "work_launch"
QString activityOperationStatusName(ActivityOperationStatus status);  // the value's name

struct ActivityOperation {
  QString id;
  ActivityOperationKind kind = ActivityOperationKind::workLaunch;
  ActivityOperationStatus status = ActivityOperationStatus::running;
  qint64 startedAt = 0;               // milliseconds since the Unix epoch
  std::optional<qint64> endedAt;      // absent while running
  QString title;
  std::optional<QString> currentStep;  // absent until the first step
  std::optional<QString> connectionId;
  std::optional<QString> machineId;
  std::optional<QString> sessionName;
  std::optional<QString> paneId;
  Json ctx = Json::object();  // text keys to text values

  // {"id", "kind", "status", "started_at", "ended_at", "title", "current_step",
  //  "connection_id", "machine_id", "session_name", "pane_id", "ctx"}; absent values are null.
  Json toJson() const;

  bool operator==(const ActivityOperation&) const = default;
};

}  // namespace wendrake
