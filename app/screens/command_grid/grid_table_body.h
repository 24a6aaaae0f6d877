#pragma once
// The table view of the command grid: sort chips over one row per pane of every
// machine, in the chosen order. Plain values in, the user's asks out.

#include <functional>

#include <QList>
#include <QString>

#include "app/screens/command_grid/machine_entries.h"
#include "app/screens/command_grid/grid_status_screens.h"

class QWidget;

namespace wendrake {

struct ThemeData;

struct GridTableCallbacks {
  // A sort chip: the current column flips its direction, another starts ascending.
  std::function<void(SortColumn column)> sort;
  std::function<void(const QString& connectionId, const QString& session, int window, const QString& paneId)>
      openPane;
};

// The table's scroll area over the entries' panes sorted by `column`.
QWidget* gridTableBody(const QList<MachineEntry>& entries, SortColumn column, bool ascending, qint64 nowMs,
                       const ThemeData& theme, const GridTextLookup& text, const GridTableCallbacks& callbacks);

}  // namespace wendrake
