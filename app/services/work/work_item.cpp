/*
 * Converts work items to and from their stored JSON form and derives the title shown for them.
 * Reading a list sorts its objects into decoded items and raw entries that failed, and writing
 * takes both groups back, so an object this code cannot decode survives a round trip. The content
 * fields are read by one shared method, which the decoding of hub entries uses too.
 */
#include "app/models/work_item.h"

#include "app/models/snippet.h"

namespace wendrake {

QString workItemKindName(WorkItemKind kind) {
  return kind == WorkItemKind::asset ? QStringLiteral("asset") : QStringLiteral("task");
}

// The match is exact: "Asset", an empty text or an unknown kind reads as a task.
WorkItemKind workItemKindFromName(const QString& name) {
  return name == QLatin1String("asset") ? WorkItemKind::asset : WorkItemKind::task;
}

// The first text that is not blank wins, title before body lines. A blank title with the body "\n
// Buy milk\nsoon" shows "Buy milk".
QString WorkItem::displayTitle() const {
  const QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return Snippet::_cap(trimmed);
  for (const QString& line : body.split(u'\n')) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) return Snippet::_cap(t);
  }
  return kind == WorkItemKind::asset ? QStringLiteral("Empty asset") : QStringLiteral("Untitled");
}

Json WorkItem::toJson() const {
  Json out = Json::object();
  out["id"] = json::toStd(id);
  out["kind"] = json::toStd(workItemKindName(kind));
  out["title"] = json::toStd(title);
  out["body"] = json::toStd(body);
  out["status"] = json::toStd(status);
  out["createdAtMs"] = createdAtMs;
  out["updatedAtMs"] = updatedAtMs;
  return out;
}

void WorkItem::readContent(RecordReader& r) {
  kind = workItemKindFromName(r.text("kind"));
  title = r.text("title");
  body = r.text("body");
  status = r.text("status", QStringLiteral("todo"));
}

RecordResult<WorkItem> WorkItem::fromJson(const Json& json) {
  RecordReader r(json);
  WorkItem out;
  out.id = r.requiredText("id");
  out.readContent(r);
  out.createdAtMs = r.optionalWholeNumber("createdAtMs").value_or(0);
  // Without an update time the item counts as last changed when it was created, which is what
  // sorting and merging then go by.
  out.updatedAtMs = r.optionalWholeNumber("updatedAtMs").value_or(out.createdAtMs);
  if (r.ok() && out.id.isEmpty()) r.failWith(JsonRecordError::missingKey("id"));
  return r.finish(std::move(out));
}

WorkItemList WorkItem::decodeList(const QString& text) {
  WorkItemList out;
  const std::optional<Json> list = json::parse(text.toUtf8());
  // The readable flag tells a broken value from a valid empty list; both have no items, but the
  // notifier backs up only the broken one.
  if (!list || !list->is_array()) {
    out.readable = false;
    return out;
  }
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    RecordResult<WorkItem> item = WorkItem::fromJson(entry);
    if (item) {
      out.items.push_back(std::move(item).value());
    } else {
      // The raw entry is kept for encodeList, and its reason for the log, in the same order.
      out.skipped.push_back(entry);
      out.skippedWhy << item.error().describe();
    }
  }
  return out;
}

QString WorkItem::encodeList(const std::vector<WorkItem>& items, const std::vector<Json>& kept) {
  Json list = Json::array();
  for (const WorkItem& item : items) list.push_back(item.toJson());
  // Kept entries go behind the decoded items, so their old place in the list is not preserved.
  for (const Json& entry : kept) list.push_back(entry);
  return QString::fromStdString(json::dump(list));
}

}  // namespace wendrake
