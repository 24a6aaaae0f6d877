/*
 * Holds the user's work items in memory, stores them in the preferences and exchanges them with
 * the hub. Construction restores the list and the deleted ids, folds in the snippets and schedules
 * a sync. Edits then publish the new list, persist it and schedule another sync. A sync sends all
 * items and deleted ids, and merges the reply by update time. The deleted ids keep a removed item
 * from coming back through a reply, and two flags set during the restore govern when the stored
 * list may be overwritten.
 */
#include "app/services/work/work_items_notifier.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "app/models/snippet.h"
#include "app/services/work_resume/work_authed_post.h"
#include "app/services/work_resume/work_resume_transport.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr auto kWorkItemsTag = u"workitems";

void workItemsLog(const QString& message) { consoleLog(kWorkItemsTag, message); }

QString workItemsPrefKey(const char* key) { return QString::fromLatin1(key); }

QString workItemsStatusLine(int status, const QByteArray& body) {
  // The body is inserted last, so a "%1" inside it is not taken for a placeholder.
  return QStringLiteral("sync %1: %2").arg(status).arg(QString::fromUtf8(body).left(kWorkFailureBodyLimit));
}

}  // namespace

WorkItemsNotifier::WorkItemsNotifier(WorkItemsDeps deps) : deps_(std::move(deps)) {
  _restore();
  _scheduleSync();
}

WorkItemsNotifier::~WorkItemsNotifier() { syncTimer_.stop(); }

void WorkItemsNotifier::_onAuthChanged(const AuthState& auth) {
  // Only the change into the signed-in state schedules a sync; repeated notices while signed in do
  // not. Since lastStatus_ starts as none, a first notice that is already signed in counts as a
  // change.
  const bool became = auth.status == AuthStatus::authenticated && lastStatus_ != AuthStatus::authenticated;
  lastStatus_ = auth.status;
  if (became) _scheduleSync();
}

std::vector<WorkItem> WorkItemsNotifier::_sorted(std::vector<WorkItem> items) {
  // The stable sort keeps items with equal update times in their present order, so they do not
  // swap places on each publish.
  std::stable_sort(items.begin(), items.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.updatedAtMs > b.updatedAtMs; });
  return items;
}

void WorkItemsNotifier::_publish(std::vector<WorkItem> items) { setState(_sorted(std::move(items))); }

// The order matters: keptEntries_ and holdWrites_ must be set before the snippet migration runs,
// because it may write the list and relies on both.
void WorkItemsNotifier::_restore() {
  PreferenceStore* prefs = deps_.prefs();
  if (!prefs) {
    workItemsLog(QStringLiteral("restore failed: no preference store"));
    return;
  }
  for (const QString& id : prefs->getStringList(workItemsPrefKey(kWorkItemsTombstonesKey)).value_or(QStringList())) {
    tombstones_.insert(id);
  }
  std::vector<WorkItem> restored;
  const QString stored = prefs->getString(workItemsPrefKey(kWorkItemsKey)).value_or(QString());
  if (!stored.isEmpty()) {
    WorkItemList list = WorkItem::decodeList(stored);
    for (const QString& why : list.skippedWhy) workItemsLog(QStringLiteral("skipped a stored item: ") + why);
    if (!list.readable) {
      storedUnreadable_ = true;
      workItemsLog(QStringLiteral("the stored list cannot be read; a copy is kept under ") + workItemsPrefKey(kWorkItemsBackupKey));
      // Without a backup the stored text is the only copy, so list writes are held for the life of
      // this object. Edits still work in memory.
      if (!prefs->setString(workItemsPrefKey(kWorkItemsBackupKey), stored)) {
        holdWrites_ = true;
        workItemsLog(QStringLiteral("restore failed: the copy could not be written; nothing is stored until restart"));
      }
    }
    restored = std::move(list.items);
    keptEntries_ = std::move(list.skipped);
  }
  _publish(_migrateSnippets(std::move(restored)));
}

// Runs until its flag is stored, even when there are no snippets. Ids get a prefix, so snippet "7"
// becomes item "snip:7"; an id already present is skipped, which also covers duplicates among the
// snippets.
std::vector<WorkItem> WorkItemsNotifier::_migrateSnippets(std::vector<WorkItem> restored) {
  PreferenceStore* prefs = deps_.prefs();
  if (!prefs || prefs->getBool(workItemsPrefKey(kWorkItemsMigrationKey)).value_or(false)) return restored;
  const std::vector<Snippet> snippets = Snippet::decodeList(prefs->getString(workItemsPrefKey(kSnippetsKey)).value_or(QString()));
  QSet<QString> ids;
  for (const WorkItem& item : restored) ids.insert(item.id);
  std::vector<WorkItem> combined = restored;
  int made = 0;
  for (const Snippet& snippet : snippets) {
    const QString id = QStringLiteral("snip:") + snippet.id;
    if (ids.contains(id)) continue;
    ids.insert(id);
    combined.push_back(WorkItem{.id = id,
                                .kind = WorkItemKind::asset,
                                .title = snippet.title,
                                .body = snippet.body,
                                .status = QStringLiteral("todo"),
                                .createdAtMs = snippet.createdAtMs,
                                .updatedAtMs = snippet.updatedAtMs});
    ++made;
  }
  // The flag is stored before the list. If that fails, the list is returned without the snippets,
  // and the next start tries again with nothing half done.
  if (!prefs->setBool(workItemsPrefKey(kWorkItemsMigrationKey), true)) {
    workItemsLog(QStringLiteral("snippet migration failed: the flag could not be stored"));
    return restored;
  }
  // Unreadable stored text may be replaced here: the combined list is not empty, and with
  // holdWrites_ off its backup has been made.
  if (made > 0 && !holdWrites_) {
    if (!prefs->setString(workItemsPrefKey(kWorkItemsKey), WorkItem::encodeList(combined, keptEntries_))) {
      workItemsLog(QStringLiteral("snippet migration failed: the list could not be stored"));
    } else {
      storedUnreadable_ = false;
    }
  }
  return combined;
}

void WorkItemsNotifier::_scheduleSync() {
  syncTimer_.start(kWorkItemsSyncDelay, [this] { spawn(sync(), "work items sync"); });
}

// The caller's times are ignored. Editing at 900 an item created at 100 gives created 100 and
// updated 900; a new id gets 900 for both. An empty id changes nothing.
void WorkItemsNotifier::upsert(WorkItem item) {
  if (item.id.isEmpty()) return;
  const qint64 now = Clock::current().wallMillis();
  std::vector<WorkItem> next = state();
  auto it = std::find_if(next.begin(), next.end(), [&](const WorkItem& w) { return w.id == item.id; });
  item.updatedAtMs = now;
  if (it != next.end()) {
    item.createdAtMs = it->createdAtMs;
    *it = std::move(item);
  } else {
    item.createdAtMs = now;
    next.push_back(std::move(item));
  }
  _publish(std::move(next));
  _persist();
  _scheduleSync();
}

void WorkItemsNotifier::remove(const QString& id) {
  if (id.isEmpty()) return;
  std::vector<WorkItem> next = state();
  std::erase_if(next, [&](const WorkItem& w) { return w.id == id; });
  const bool knew = tombstones_.contains(id);
  // The id is recorded even when no such item is held, so a copy that arrives from the hub later
  // is still ignored.
  tombstones_.insert(id);
  // Removing the same id again leaves the set unchanged, so it is not written a second time.
  if (!knew) _persistTombstones();
  _publish(std::move(next));
  _persist();
  _scheduleSync();
}

void WorkItemsNotifier::_persist() {
  PreferenceStore* prefs = deps_.prefs();
  if (!prefs || holdWrites_) return;
  // An empty list over text that could not be read would be a list built from nothing.
  if (storedUnreadable_ && state().empty()) return;
  if (auto written = prefs->setString(workItemsPrefKey(kWorkItemsKey), WorkItem::encodeList(state(), keptEntries_)); !written) {
    workItemsLog(QStringLiteral("persist failed: ") + written.error().message);
    return;
  }
  // Cleared only after a successful write. From then on the stored text is a list of ours, and an
  // empty one may replace it, as when the last item is removed.
  storedUnreadable_ = false;
}

void WorkItemsNotifier::_persistTombstones() {
  PreferenceStore* prefs = deps_.prefs();
  if (!prefs) return;
  QStringList ids(tombstones_.begin(), tombstones_.end());
  // A QSet has no fixed order; sorting makes equal sets give equal stored lists.
  ids.sort();
  if (!prefs->setStringList(workItemsPrefKey(kWorkItemsTombstonesKey), ids)) {
    workItemsLog(QStringLiteral("persist failed: the deleted ids could not be stored"));
  }
}

Json WorkItemsNotifier::_toHubJson(const WorkItem& item) {
  Json out = Json::object();
  out["schemaVersion"] = "v1";
  out["itemId"] = json::toStd(item.id);
  out["kind"] = json::toStd(workItemKindName(item.kind));
  out["title"] = json::toStd(item.title);
  out["displayTitle"] = json::toStd(item.displayTitle());
  out["body"] = json::toStd(item.body);
  out["status"] = json::toStd(item.status);
  out["priority"] = "normal";
  out["categoryIds"] = Json::array();
  out["createdBy"] = "human";
  out["origin"] = "human";
  out["needsHumanReview"] = false;
  out["anchors"] = Json::array();
  out["evidence"] = Json::array();
  out["relations"] = Json::array();
  // Times travel as decimal text, which _parseTs reads back as a number: 1700000000000 goes out as
  // "1700000000000".
  out["createdAt"] = std::to_string(item.createdAtMs);
  out["updatedAt"] = std::to_string(item.updatedAtMs);
  return out;
}

std::int64_t WorkItemsNotifier::_parseTs(const Json* value) {
  if (value && value->is_number()) {
    const double d = value->get<double>();
    // Integers are taken directly, because a double would round values beyond 2^53.
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // The bound lies just below the largest 64-bit integer, about 9.22e18, so the cast stays in
    // range. The fraction is cut off: 12.9 gives 12.
    if (std::isfinite(d) && std::abs(d) < 9e18) return static_cast<std::int64_t>(d);
    return 0;
  }
  const QString text = value && value->is_string() ? json::toQString(value->get<std::string>())
                       : value                      ? QString::fromStdString(json::dump(*value))
                                                    : QStringLiteral("null");
  bool ok = false;
  // Numbers are tried before dates, so the text "2024" means 2024 ms and not a year. A missing
  // value becomes "null", which fits neither form and ends as 0.
  const double number = text.trimmed().toDouble(&ok);
  if (ok && std::isfinite(number) && std::abs(number) < 9e18) return static_cast<std::int64_t>(number);
  const QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
  if (when.isValid()) return when.toMSecsSinceEpoch();
  return 0;
}

// A missing or unreadable time does not refuse the entry: it becomes 0, so the entry can still be
// added as new but cannot replace a local copy with a later time.
std::optional<WorkItem> WorkItemsNotifier::_fromHubJson(const Json& entry) {
  RecordReader r(entry);
  WorkItem out;
  out.id = r.text("itemId");
  out.readContent(r);
  if (!r.ok() || out.id.isEmpty()) return std::nullopt;
  out.createdAtMs = _parseTs(json::member(entry, "createdAt"));
  out.updatedAtMs = _parseTs(json::member(entry, "updatedAt"));
  return out;
}

// Works on the state as it is now, so edits made while the request was under way take part in the
// comparison. Items the reply does not name stay. No sync is scheduled from here, so a reply does
// not set off the next exchange.
void WorkItemsNotifier::_mergeIncoming(const std::vector<WorkItem>& incoming) {
  if (incoming.empty()) return;
  std::vector<WorkItem> next = state();
  bool changed = false;
  for (const WorkItem& theirs : incoming) {
    if (tombstones_.contains(theirs.id)) continue;
    // The search covers entries added earlier in this loop, so an id that appears twice in the
    // reply ends up as one item, the newer copy.
    auto it = std::find_if(next.begin(), next.end(), [&](const WorkItem& w) { return w.id == theirs.id; });
    if (it == next.end()) {
      next.push_back(theirs);
      changed = true;
    } else if (theirs.updatedAtMs > it->updatedAtMs && theirs != *it) {
      // Only a strictly newer copy wins: an echo of our own edit must not replace it.
      *it = theirs;
      changed = true;
    }
  }
  if (!changed) return;
  _publish(std::move(next));
  _persist();
}

QCoro::Task<void> WorkItemsNotifier::sync() {
  const WorkHubAccess access = deps_.hubAccess();
  if (access.auth.status != AuthStatus::authenticated || !access.auth.hasAccessToken()) co_return;
  std::optional<HttpRequest> request = workAuthedPost(access, QStringLiteral("/v1/work-items/sync"));
  if (!request) co_return;
  if (const std::optional<QString> refusal = workAddressRefusal(request->url)) {
    workItemsLog(QStringLiteral("sync failed: ") + *refusal);
    co_return;
  }
  // Taken before the request is awaited, since the notifier may be destroyed while the coroutine
  // is suspended.
  const AliveToken alive = alive_.token();
  ++syncsRunning_;
  // Lowers the count on every way out, early returns included. Once the notifier is gone it leaves
  // self untouched.
  struct Running {
    WorkItemsNotifier* self;
    AliveToken alive;
    ~Running() {
      if (alive) --self->syncsRunning_;
    }
  } running{this, alive};
  // The whole list and all deleted ids go out each time, not just the changes, so a failed sync
  // needs no record of what is still unsent.
  Json items = Json::array();
  for (const WorkItem& item : state()) items.push_back(_toHubJson(item));
  Json deleted = Json::array();
  QStringList ids(tombstones_.begin(), tombstones_.end());
  ids.sort();
  for (const QString& id : ids) deleted.push_back(json::toStd(id));
  Json body = Json::object();
  body["items"] = std::move(items);
  body["deletedIds"] = std::move(deleted);
  request->body = json::dumpBytes(body);
  request->answerTimeout = kWorkItemsSyncAnswerTimeout;
  request->usageTag = QStringLiteral("work_items_sync");
  auto client = std::make_unique<HttpClient>();
  auto result = co_await client->send(std::move(*request));
  client.reset();
  // No member may be touched between the await and this check.
  if (!alive) co_return;
  QByteArray replyBody;
  if (result) {
    replyBody = result.value().body;
  } else if (result.error().kind == HttpError::Kind::status) {
    workItemsLog(workItemsStatusLine(result.error().status, result.error().body));
    co_return;
  } else {
    workItemsLog(QStringLiteral("sync failed: ") + result.error().describe());
    co_return;
  }
  // Any other status that arrives as a result, such as 204, is logged and nothing is merged.
  if (result.value().status != 200) {
    workItemsLog(workItemsStatusLine(result.value().status, replyBody));
    co_return;
  }
  const std::optional<Json> reply = json::parse(replyBody);
  if (!reply) {
    workItemsLog(QStringLiteral("sync failed: the reply is not JSON"));
    co_return;
  }
  if (!reply->is_object()) co_return;
  const Json* list = json::member(*reply, "items");
  // A missing or null "items" means there is nothing to merge; another type is reported as an
  // error.
  if (list && !list->is_null() && !list->is_array()) {
    workItemsLog(QStringLiteral("sync failed: \"items\" is not a list"));
    co_return;
  }
  std::vector<WorkItem> incoming;
  if (list && list->is_array()) {
    for (const Json& entry : *list) {
      if (!entry.is_object()) continue;
      // An entry that cannot be read is left out alone, and the rest of the reply still counts.
      if (std::optional<WorkItem> item = _fromHubJson(entry)) incoming.push_back(std::move(*item));
    }
  }
  _mergeIncoming(incoming);
}

}  // namespace wendrake
