#pragma once
// The activity log: short events with a level, a source area, a title and a message,
// kept in memory (the newest 2,000) for the activity views and appended to
// "activity/pending.jsonl" in the application-support folder. It also tracks long-running
// operations (the launch of new work) and logs each of their steps as events. Every
// event is also written to the phone diagnostic log unless the caller says otherwise.
// Nothing is recorded while the diagnostic switch is off; nothing is uploaded.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/activity/activity_event.h"
#include "app/services/activity/activity_operation.h"
#include "runtime/async/stream.h"
#include "runtime/json/json.h"

namespace wendrake {

// The named arguments of ActivityLogService::event.
struct ActivityEventOptions {
  QString title;
  Json ctx = Json::object();  // any values; the event keeps their text form
  std::optional<QString> traceId;
  std::optional<QString> operationId;
  std::optional<QString> connectionId;
  std::optional<QString> machineId;
  std::optional<QString> sessionName;
  std::optional<QString> windowId;
  std::optional<QString> paneId;
  UploadClass uploadClass = UploadClass::normal;
  bool mirrorToPhoneLog = true;
};

struct ActivityUploadResult {
  bool success = false;
  QString reason;
  bool operator==(const ActivityUploadResult&) const = default;
};

using ActivityEventList = std::vector<ActivityEvent>;        // newest first
using ActivityOperationList = std::vector<ActivityOperation>;  // newest start first

class ActivityLogService {
 public:
  static constexpr std::size_t kMaxEvents = 2000;
  static constexpr qint64 kMaxFileBytes = 52428800;

  static ActivityLogService& instance();
  ~ActivityLogService();

  // Once; later calls do nothing. Opens (creating) the file, loads its last 2,000
  // readable events, continues their sequence numbers and logs "activity.initialized".
  // An unreadable file leaves the list empty.
  QCoro::Task<void> init();
  bool initialized() const;

  // Records one event; dropped before init and while the switch is off. Never raises.
  void event(ActivityLevel level, ActivitySource source, const QString& message, ActivityEventOptions options);

  // The in-memory events matching the query, newest first, at most its limit.
  ActivityEventList recent(const ActivityQuery& query) const;
  // Each time the event list is published: the list filtered by the query and cut to its
  // limit. No initial value: show recent() for the same query first.
  [[nodiscard]] Subscription watchEvents(const ActivityQuery& query,
                                         std::function<void(const ActivityEventList&)> onEvents);

  // Starts a work-launch operation and returns its id; the empty text while the switch is off.
  QString startOperation(const QString& connectionId, const Json& ctx, const QString& title);
  // Unknown ids (also the empty text) are ignored, as while the switch is off.
  void step(const QString& operationId, const QString& stepText);
  void finishOperation(const QString& operationId, ActivityOperationStatus status,
                       const std::optional<QString>& finalStep = std::nullopt);
  ActivityOperationList operations() const;
  // Every change of an operation publishes all of them.
  [[nodiscard]] Subscription watchOperations(std::function<void(const ActivityOperationList&)> onOperations);

  // Activity leaves the device only inside the phone diagnostic log: answers at once
  // with success and "phone_log_pull_only".
  QCoro::Task<ActivityUploadResult> sync();
  // Completes once every queued file write has run.
  QCoro::Task<void> flushLocal();

  // Empty until init opened the file.
  QString filePath() const;

  // Tests only: forgets the events, operations, counter, file and timer; listeners stay.
  void resetForTesting();

 private:
  ActivityLogService();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake
