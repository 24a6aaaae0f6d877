#pragma once
// One pane as the workspace wall names its tiles.

#include <QString>

namespace wendrake {

struct WorkspacePaneKey {
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;

  // "connection/session/window/pane".
  QString canonical() const {
    return connectionId + QLatin1Char('/') + sessionName + QLatin1Char('/') + QString::number(windowIndex) +
           QLatin1Char('/') + paneId;
  }
  bool operator==(const WorkspacePaneKey&) const = default;
};

}  // namespace wendrake
