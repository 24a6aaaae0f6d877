#pragma once
// Custom groupings: a named set of pane rows shown under one container row placed
// in front of its first member. Stored as a JSON list, read only.

#include <vector>

#include <QString>
#include <QStringList>

#include "app/models/work_list_item.h"
#include "runtime/json/record_reader.h"

namespace wendrake {

struct Grouping {
  QString id;
  QString title;
  QStringList childIds;  // a set: each id once, in the order first read

  // Missing "id"/"title" are empty, missing "childIds" none; list entries that are not
  // text are skipped; an "id", "title" or "childIds" of another type fails.
  static RecordResult<Grouping> fromJson(const Json& json);
  Json toJson() const;

  bool operator==(const Grouping&) const = default;
};

// The groupings of a stored list: its objects in order (other elements skipped), or the
// error when the text is not a JSON list or an object fails.
Result<std::vector<Grouping>, QString> decodeGroupings(const QString& stored);

// Needs you when any row does, else running when any row runs, else idle.
WorkAttention rollupAttention(const std::vector<WorkListItem>& rows);
// The container row of `grouping` over its members among `rows`.
WorkListItem containerRowFor(const Grouping& grouping, const std::vector<WorkListItem>& rows);
// Each grouping with members present gets its container in front of its first member;
// members name it as their parent. A later grouping wins an id two of them list.
// Takes the rows by value so that a caller done with them hands them over uncopied.
std::vector<WorkListItem> applyGroupings(std::vector<WorkListItem> rows, const std::vector<Grouping>& groupings);

}  // namespace wendrake
