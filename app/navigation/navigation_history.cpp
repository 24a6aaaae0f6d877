#include "app/navigation/navigation_history.h"

namespace wendrake {
namespace {

bool isBrief(const NavigationHistoryState& state, std::size_t i) {
  const auto last = state.entries.size() - 1;
  if (static_cast<int>(i) == state.index || i == last) return false;
  const qint64 gap = state.entries[i].visitedAt.msecsTo(state.entries[i + 1].visitedAt);
  return gap >= 0 && gap <= kBriefVisitSeconds * 1000;
}

}  // namespace

bool NavigationHistoryEntry::operator==(const NavigationHistoryEntry& other) const {
  return location.toUri() == other.location.toUri() && title == other.title && subtitle == other.subtitle &&
         visitedAt == other.visitedAt;
}

const NavigationHistoryEntry* NavigationHistoryState::current() const {
  if (index < 0 || index >= static_cast<int>(entries.size())) return nullptr;
  return &entries[static_cast<std::size_t>(index)];
}

NavigationHistoryRecentPages NavigationHistoryState::recentPages(int limit) const {
  NavigationHistoryRecentPages out;
  if (entries.empty() || limit < 1) return out;
  for (std::size_t n = entries.size(); n-- > 0;) {
    if (isBrief(*this, n)) {
      out.brief.push_back(entries[n]);
    } else if (out.pages.size() < static_cast<std::size_t>(limit)) {
      out.pages.push_back(entries[n]);
    }
  }
  return out;
}

}  // namespace wendrake
