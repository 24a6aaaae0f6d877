#pragma once
// Turns work rows and a query into the groups a work list shows: filter by kind,
// search and facets, fold rows read before the read window, split each group into
// visible and quiet rows, group by the query's mode and sort. Pure and synchronous;
// callers run it on every rebuild. Orders are total (ties fall to the row id), so
// the same rows give the same groups whatever order they arrive in, except where a
// sort or grouping is by arrival on purpose.

#include <optional>
#include <vector>

#include <QString>

#include "app/models/work_list_item.h"
#include "app/services/work_list/work_list_query.h"

namespace wendrake {

struct WorkListGroup {
  QString key;  // may hold NUL characters; kept exactly
  QString label;
  std::optional<QString> labelKey;
  std::optional<QString> parentHeader;
  std::optional<QString> band;
  std::optional<QString> bandKey;
  std::vector<WorkListItem> rows;
  std::vector<WorkListItem> quietRows;  // newest activity first

  bool operator==(const WorkListGroup&) const = default;
};

// "Now" is the runtime clock's wall time.
std::vector<WorkListGroup> buildWorkList(const std::vector<WorkListItem>& rows, const WorkListQuery& query);
std::vector<WorkListGroup> buildWorkList(const std::vector<WorkListItem>& rows, const WorkListQuery& query,
                                         qint64 nowMillis);

// The English text of a group label key, or the key itself for any other.
QString workGroupLabelText(const QString& labelKey);

}  // namespace wendrake
