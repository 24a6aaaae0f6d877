#pragma once
// The hand-off of work into a newly opened pane: what the target pane's composer
// receives when that pane opens.

#include <optional>

#include <QString>

namespace wendrake {

struct PendingHandoffIntent {
  QString connectionId;
  std::optional<QString> paneId;  // none when the launch reported no pane
  QString handoff;
  QString sourceLabel;  // shown as "Handoff from " + label
  std::optional<QString> sourceMachine;
  std::optional<QString> sourcePaneId;

  bool operator==(const PendingHandoffIntent&) const = default;
  // Same connection, and the intent names no pane or names this one.
  bool matches(const QString& connectionId, const std::optional<QString>& paneId) const;
};

}  // namespace wendrake
