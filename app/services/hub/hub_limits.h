#pragma once
// Size bounds of the hub link.

#include <QtGlobal>

namespace wendrake {

// The largest hub WebSocket message taken: far above the largest tree snapshot or
// pane screen a hub sends, far below what would stall the JSON decoder or memory.
inline constexpr qint64 kHubMaxMessageBytes = 8LL * 1024 * 1024;

}  // namespace wendrake
