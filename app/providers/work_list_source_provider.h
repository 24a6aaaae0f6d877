#pragma once
// The live pane rows of the fleet with the custom groupings applied (container rows
// before their members), and the tmux address each pane row opens. Follows each
// pane's own view, one subscription per pane; stays alive once read.

#include <vector>

#include <QHash>
#include <QString>

#include "app/models/work_list_item.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct WorkListSourceData {
  std::vector<WorkListItem> items;
  QHash<QString, WorkListTarget> targets;

  bool operator==(const WorkListSourceData& other) const;
};

extern Provider<WorkListSourceData> workListSourceProvider;

// The rows that wait for the user, in list order: pane rows whose attention is
// needs-you, folded quiet ones included. A custom grouping's container rolls its
// members' attention up and is left out, so one waiting pane is one row. The bell,
// the needs-you sheet and Activity's queue all read these.
std::vector<WorkListItem> needsYouRows(const std::vector<WorkListItem>& items);
bool isNeedsYouRow(const WorkListItem& row);

}  // namespace wendrake
