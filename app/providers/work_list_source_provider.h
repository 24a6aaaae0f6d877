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

}  // namespace wendrake
