/*
 * Holds the projection's title check, its equality and the command cut.
 */
#include "app/services/pane_state/pane_state_projection.h"

namespace wendrake {

bool PaneStateProjection::hasTitle() const {
  // Blank entries in titles are not looked for here; fromJson drops them while reading.
  return (title && !title->trimmed().isEmpty()) || !titles.isEmpty();
}

// Records that differ only in the closing marker compare equal. The list is kept by hand, so a new
// field must be added here.
bool PaneStateProjection::operator==(const PaneStateProjection& o) const {
  return id == o.id && node == o.node && paneId == o.paneId && sessionName == o.sessionName &&
         sessionId == o.sessionId && sessionCreated == o.sessionCreated && windowIndex == o.windowIndex &&
         windowId == o.windowId && panePid == o.panePid && title == o.title && titles == o.titles &&
         summary == o.summary && command == o.command && history == o.history && readState == o.readState &&
         updatedAt == o.updatedAt && episodeEpoch == o.episodeEpoch &&
         titleProjectionUpdatedAt == o.titleProjectionUpdatedAt;
}

std::optional<QString> truncateProjectionCommand(const std::optional<QString>& command) {
  // Sizes count UTF-16 units: 1024 pass unchanged, 1025 lose the last one.
  if (!command || command->size() <= kProjectionCommandMaxLength) return command;
  return command->left(kProjectionCommandMaxLength);
}

}  // namespace wendrake
