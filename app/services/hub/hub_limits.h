#pragma once
// Size bounds of the hub link.

#include <QtGlobal>

namespace wendrake {

// The largest hub WebSocket message taken: far above the largest tree snapshot or
// pane screen a hub sends, far below what would stall the JSON decoder or memory.
inline constexpr qint64 kHubMaxMessageBytes = 8LL * 1024 * 1024;

// What one list of pane states or attention items holds at most, as the tree
// snapshot does: per machine (by the entry's "node") and in all. One frame of the
// largest size holds about half a million entries.
inline constexpr qsizetype kHubListMaxPerMachine = 2'000;
inline constexpr qsizetype kHubListMaxEntries = 5'000;

}  // namespace wendrake
