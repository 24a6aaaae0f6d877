#pragma once
// What closing a work row kills: a tmux pane, and for a conversation row the
// conversation that pane must still hold (none for a live pane row).

#include <optional>

#include <QString>

namespace wendrake {

struct WorkCloseTarget {
  QString paneId;
  std::optional<QString> expectConversationId;

  bool operator==(const WorkCloseTarget&) const = default;
};

}  // namespace wendrake
