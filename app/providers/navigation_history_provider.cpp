/*
 * Keeps the list of visited places with a cursor into it, and the selected home tab, and stores
 * both as they change. The history is read back once, in the constructor; after that recordVisit
 * and jumpToStableKey build a complete new state, set it and write the whole list out. The code
 * keeps at most one entry per stable key and a cursor that points at an entry whenever there are
 * any.
 */
#include "app/providers/navigation_history_provider.h"

#include <algorithm>
#include <set>

#include "app/models/iso_date_time.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

QString historyKey() { return QString::fromLatin1(kNavigationHistoryKey); }

// An entry without a location, title or subtitle, or whose location does not parse, is dropped. A
// missing or unreadable visit time only falls back to the epoch.
std::optional<NavigationHistoryEntry> entryFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto uri = json::readQString(value, "location");
  const auto title = json::readQString(value, "title");
  const auto subtitle = json::readQString(value, "subtitle");
  if (!uri || !title || !subtitle) return std::nullopt;
  auto location = WendrakeLocation::tryParse(*uri);
  if (!location) return std::nullopt;
  std::optional<QDateTime> visited;
  if (const auto text = json::readQString(value, "visited_at")) visited = parseIso8601(*text);
  return NavigationHistoryEntry{std::move(*location), *title, *subtitle,
                                visited.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime))};
}

Json entryToJson(const NavigationHistoryEntry& entry) {
  return Json{{"location", entry.location.toUri().toStdString()},
              {"title", entry.title.toStdString()},
              {"subtitle", entry.subtitle.toStdString()},
              {"visited_at", toIso8601(entry.visitedAt).toStdString()}};
}

// Keeps only the last entry of each place, in the order of those last entries, and
// at most the newest 60.
std::vector<NavigationHistoryEntry> dedupeEntries(const std::vector<NavigationHistoryEntry>& entries) {
  std::vector<NavigationHistoryEntry> out;
  std::set<QString> seen;
  // Walking backwards makes the first sighting of a key its newest entry. A, B, A, C is collected
  // as C, A, B and reversed to B, A, C.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert(it->stableKey()).second) out.push_back(*it);
  }
  std::reverse(out.begin(), out.end());
  if (out.size() > static_cast<std::size_t>(kNavigationHistoryLimit)) {
    out.erase(out.begin(), out.end() - kNavigationHistoryLimit);
  }
  return out;
}

int lastIndexOf(const std::vector<NavigationHistoryEntry>& entries, const QString& key) {
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
    if (entries[static_cast<std::size_t>(i)].stableKey() == key) return i;
  }
  return -1;
}

}  // namespace

NavigationHistoryNotifier::NavigationHistoryNotifier(PreferenceStore& prefs) : prefs_(prefs) { _restore(); }

// Missing or unusable stored data leaves the initial state as it is and the stored text untouched.
void NavigationHistoryNotifier::_restore() {
  const auto text = prefs_.getString(historyKey());
  if (!text || text->isEmpty()) return;
  const auto stored = json::parse(text->toUtf8());
  if (!stored || !stored->is_object()) return;
  const Json* list = json::readArray(*stored, "entries");
  const auto cursor = json::readInt(*stored, "cursor");
  if (!list || !cursor) return;

  std::vector<NavigationHistoryEntry> read;
  for (const Json& item : *list) {
    if (auto entry = entryFromJson(item)) read.push_back(std::move(*entry));
  }
  if (read.empty()) return;
  std::vector<NavigationHistoryEntry> entries = dedupeEntries(read);

  // The stored cursor counts positions in the list as read, not in the shortened one, so it is
  // carried over by key. For A, B, A, C with cursor 0 the key is A, which sits at index 1 of B, A,
  // C. The clamp needs a non-empty list, or its upper bound would be -1.
  const auto clamped = std::clamp<std::int64_t>(*cursor, 0, static_cast<std::int64_t>(read.size()) - 1);
  int index = lastIndexOf(entries, read[static_cast<std::size_t>(clamped)].stableKey());
  // The cursor's place can have been cut off by the limit; the newest entry then becomes current.
  if (index < 0) index = static_cast<int>(entries.size()) - 1;

  const bool removed = entries.size() != read.size();
  setState(NavigationHistoryState{std::move(entries), index});
  // Written back only when entries were merged or trimmed, so an ordinary start costs no write.
  if (removed) _persist();
}

void NavigationHistoryNotifier::recordVisit(const WendrakeLocation& location, const QString& title,
                                            const QString& subtitle) {
  NavigationHistoryEntry entry{location, title, subtitle, localNow()};
  const QString key = entry.stableKey();
  const NavigationHistoryState& now = state();
  NavigationHistoryState next;

  // Visiting the current place again refreshes its title, subtitle and time where it stands, and
  // the entries after it survive.
  if (const NavigationHistoryEntry* current = now.current(); current && current->stableKey() == key) {
    for (std::size_t i = 0; i < now.entries.size(); ++i) {
      if (static_cast<int>(i) == now.index) {
        // Taken from the new list's size before the push, so it stays right if an earlier
        // duplicate was left out.
        next.index = static_cast<int>(next.entries.size());
        next.entries.push_back(entry);
      } else if (now.entries[i].stableKey() != key) {
        next.entries.push_back(now.entries[i]);
      }
    }
  } else {
    // A new place discards what lies after the cursor. In A, B, C with the cursor on B, visiting D
    // gives A, B, D; visiting A gives B, A, because its older entry is dropped. Without a current
    // entry the list starts afresh.
    const std::size_t kept = now.current() ? static_cast<std::size_t>(now.index) + 1 : 0;
    for (std::size_t i = 0; i < kept; ++i) {
      if (now.entries[i].stableKey() != key) next.entries.push_back(now.entries[i]);
    }
    next.entries.push_back(std::move(entry));
    if (next.entries.size() > static_cast<std::size_t>(kNavigationHistoryLimit)) {
      next.entries.erase(next.entries.begin(), next.entries.end() - kNavigationHistoryLimit);
    }
    next.index = static_cast<int>(next.entries.size()) - 1;
  }
  // The reference now points at the held state, so next must be complete before this replaces it.
  setState(std::move(next));
  _persist();
}

// Moves only the cursor: the order, the visit times and the entries after it stay. An unknown key
// changes and writes nothing.
std::optional<NavigationHistoryEntry> NavigationHistoryNotifier::jumpToStableKey(const QString& stableKey) {
  const int found = lastIndexOf(state().entries, stableKey);
  if (found < 0) return std::nullopt;
  NavigationHistoryState next = state();
  next.index = found;
  NavigationHistoryEntry entry = next.entries[static_cast<std::size_t>(found)];
  setState(std::move(next));
  _persist();
  return entry;
}

void NavigationHistoryNotifier::_persist() {
  const NavigationHistoryState& s = state();
  // An empty history is stored as no key at all, which _restore takes as nothing to read.
  if (s.entries.empty()) {
    (void)prefs_.remove(historyKey());
    return;
  }
  Json list = Json::array();
  for (const auto& entry : s.entries) list.push_back(entryToJson(entry));
  const Json stored{{"entries", std::move(list)}, {"cursor", s.index}};
  (void)prefs_.setString(historyKey(), QString::fromUtf8(json::dumpBytes(stored)));
}

NotifierProvider<NavigationHistoryNotifier> navigationHistoryProvider(
    "navigationHistoryProvider",
    [](Ref& ref) { return std::make_unique<NavigationHistoryNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

// The tab changes first and the result of saving it is ignored, so a failed save does not hold up
// the switch.
void CurrentTabNotifier::setTab(int index) {
  setState(index);
  (void)container_.read(routeRestorationProvider).saveHomeTab(index);
}

NotifierProvider<CurrentTabNotifier> currentTabProvider(
    "currentTabProvider", [](Ref& ref) { return std::make_unique<CurrentTabNotifier>(ref.container()); },
    Lifetime::keepAlive);

}  // namespace wendrake
