#pragma once
// A user-authored work item (a task, or an asset such as saved text), kept on the
// device and mirrored with the hub's work-item store.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/json/record_reader.h"

namespace wendrake {

enum class WorkItemKind { task, asset };

// "task" or "asset".
QString workItemKindName(WorkItemKind kind);
// "asset" is an asset; anything else a task.
WorkItemKind workItemKindFromName(const QString& name);

struct WorkItemList;

struct WorkItem {
  QString id;  // never empty; migrated snippets use "snip:" + the snippet's id
  WorkItemKind kind = WorkItemKind::task;
  QString title;
  QString body;
  QString status = QStringLiteral("todo");
  std::int64_t createdAtMs = 0;
  std::int64_t updatedAtMs = 0;  // the merge and the order go by it

  // The trimmed title, else the first non-blank body line, capped at 80; else
  // "Empty asset" or "Untitled".
  QString displayTitle() const;

  // All seven keys.
  Json toJson() const;
  // Fails for an "id" that is not a non-empty text and for a value of the wrong type.
  static RecordResult<WorkItem> fromJson(const Json& json);
  // Reads kind, title, body and status, which the stored form and the hub's share.
  void readContent(RecordReader& r);

  // The stored list read entry by entry: a bad entry is skipped alone.
  static WorkItemList decodeList(const QString& text);
  // The items' JSON, then `kept` (entries this client could not read, stored back as
  // they were), as one JSON array text.
  static QString encodeList(const std::vector<WorkItem>& items, const std::vector<Json>& kept = {});

  bool operator==(const WorkItem&) const = default;
};

// A stored list read entry by entry.
struct WorkItemList {
  std::vector<WorkItem> items;
  // The object entries that could not be read, as stored, with why.
  std::vector<Json> skipped;
  QStringList skippedWhy;
  // False when the text is not a JSON array at all.
  bool readable = true;
};

}  // namespace wendrake
