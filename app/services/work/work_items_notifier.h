#pragma once
// The user's work items: restored from the preferences when first read (the saved
// snippets folded in once as assets), kept newest first, and mirrored with the hub
// through one POST "/v1/work-items/sync" 2 s after the restore, after an edit and
// after a sign-in; bursts within 2 s give one sync. Every failure is logged with
// "[workitems] " and swallowed.
//
// Stored data is never lost to a bad read: an entry that cannot be read is skipped
// alone and written back as it was; a stored value that cannot be decoded at all is
// copied to "wendrake_work_items_v1.bak" before anything is written, and is never
// overwritten with an empty list.

#include <functional>
#include <vector>

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/work_item.h"
#include "app/services/work_resume/work_authed_post.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

inline constexpr char kWorkItemsKey[] = "wendrake_work_items_v1";
inline constexpr char kWorkItemsBackupKey[] = "wendrake_work_items_v1.bak";
inline constexpr char kWorkItemsTombstonesKey[] = "wendrake_work_items_tombstones_v1";
inline constexpr char kWorkItemsMigrationKey[] = "wendrake_workitems_snippet_migration_v1";
inline constexpr char kSnippetsKey[] = "wendrake_snippets_v1";
inline constexpr Millis kWorkItemsSyncDelay{2'000};
inline constexpr Millis kWorkItemsSyncAnswerTimeout{12'000};

// What the holder reads of others, each at the moment it needs it.
struct WorkItemsDeps {
  std::function<PreferenceStore*()> prefs;
  std::function<WorkHubAccess()> hubAccess;
};

class WorkItemsNotifier final : public Notifier<std::vector<WorkItem>> {
 public:
  // Restores at once and schedules the first sync.
  explicit WorkItemsNotifier(WorkItemsDeps deps);
  ~WorkItemsNotifier() override;

  // One exchange with the hub; nothing unless signed in. Never raises.
  QCoro::Task<void> sync();

  // Adds the item or replaces the one with its id, stamped with the current time;
  // persisted, and synced 2 s after the last edit.
  void upsert(WorkItem item);
  // Drops the item and keeps its id (stored) so that every sync tells the hub.
  void remove(const QString& id);

  const QSet<QString>& tombstones() const { return tombstones_; }
  // Syncs started and not yet ended.
  int syncsRunning() const { return syncsRunning_; }

  // The provider's listener.
  void _onAuthChanged(const AuthState& auth);

  // The hub form: raw title and status (the display title beside them), times as
  // decimal text.
  static Json _toHubJson(const WorkItem& item);
  // None for an entry without a non-empty "itemId" or with a text of the wrong type.
  static std::optional<WorkItem> _fromHubJson(const Json& entry);
  // A number's integer part, a numeric text, an ISO 8601 date-time (local without a
  // zone), else 0.
  static std::int64_t _parseTs(const Json* value);

 private:
  void _restore();
  std::vector<WorkItem> _migrateSnippets(std::vector<WorkItem> restored);
  void _scheduleSync();
  void _mergeIncoming(const std::vector<WorkItem>& incoming);
  void _persist();
  void _persistTombstones();
  void _publish(std::vector<WorkItem> items);
  static std::vector<WorkItem> _sorted(std::vector<WorkItem> items);

  WorkItemsDeps deps_;
  QSet<QString> tombstones_;
  // Entries of the stored list this client could not read, written back as they were.
  std::vector<Json> keptEntries_;
  // The stored value could not be decoded at all: an empty list never replaces it.
  bool storedUnreadable_ = false;
  // Its backup could not be made: nothing is written over it.
  bool holdWrites_ = false;
  std::optional<AuthStatus> lastStatus_;
  int syncsRunning_ = 0;
  Timer syncTimer_;
  AliveFlag alive_;
};

}  // namespace wendrake
