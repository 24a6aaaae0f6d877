#pragma once
// Names for one pane across the application.

#include <QString>

namespace wendrake {

// A pane by the saved connection's id and the tmux pane id (such as "%3").
struct PaneRef {
  QString connection;
  QString pane;

  bool operator==(const PaneRef&) const = default;
  // By connection, then pane; a defaulted <=> would be deleted, QString having none.
  friend bool operator<(const PaneRef& a, const PaneRef& b) {
    return a.connection != b.connection ? a.connection < b.connection : a.pane < b.pane;
  }
};

// A pane by its place in the machine's tmux tree.
struct PaneAddress {
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;

  bool operator==(const PaneAddress&) const = default;
};

}  // namespace wendrake
