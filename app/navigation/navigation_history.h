#pragma once
// The places the user visited, oldest first, with a cursor on the current one.

#include <vector>

#include <QDateTime>
#include <QString>

#include "app/navigation/wendrake_location.h"

namespace wendrake {

// A visit followed by the next one within this many seconds (inclusive) is brief.
inline constexpr qint64 kBriefVisitSeconds = 12;

struct NavigationHistoryEntry {
  WendrakeLocation location;
  QString title;
  QString subtitle;
  QDateTime visitedAt;  // local time

  QString stableKey() const { return location.stableKey(); }
  bool operator==(const NavigationHistoryEntry& other) const;
};

// Both newest first.
struct NavigationHistoryRecentPages {
  std::vector<NavigationHistoryEntry> pages;
  std::vector<NavigationHistoryEntry> brief;
  bool operator==(const NavigationHistoryRecentPages&) const = default;
};

struct NavigationHistoryState {
  std::vector<NavigationHistoryEntry> entries;  // oldest first
  int index = -1;                               // the current entry; -1 when empty

  // None when the index lies outside the list.
  const NavigationHistoryEntry* current() const;
  // Walking newest to oldest: every brief visit to `brief`, the others to `pages`
  // up to `limit`. Both empty for an empty history or a limit below 1.
  NavigationHistoryRecentPages recentPages(int limit = 8) const;
  bool operator==(const NavigationHistoryState&) const = default;
};

}  // namespace wendrake
