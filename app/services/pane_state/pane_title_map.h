#pragma once
// The display view of every pane, by the two keys work rows find a pane by.

#include <QHash>
#include <QString>

#include "app/services/pane_state/pane_titles.h"

namespace wendrake {

struct PaneTitleMap {
  QHash<QString, PaneView> byConnId;    // connection id ":" pane id
  QHash<QString, PaneView> byConnName;  // node key ":" pane id
  bool operator==(const PaneTitleMap&) const = default;
};

}  // namespace wendrake
