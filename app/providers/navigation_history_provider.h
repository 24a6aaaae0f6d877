#pragma once
// The places the user visited, kept across runs under "navigation_history_v1" (at
// most 60, one entry per place, oldest first, with a cursor on the current one), and
// the home screen's current tab, which is saved with the route on every change.

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "app/navigation/navigation_history.h"
#include "app/navigation/wendrake_location.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
class ProviderContainer;

inline constexpr const char* kNavigationHistoryKey = "navigation_history_v1";
inline constexpr int kNavigationHistoryLimit = 60;

class NavigationHistoryNotifier final : public Notifier<NavigationHistoryState> {
 public:
  // Reads the stored history at once (the store answers from memory), so a visit
  // recorded right after creation never overwrites it.
  explicit NavigationHistoryNotifier(PreferenceStore& prefs);

  // A visit of the current entry's place replaces it in place (later entries stay);
  // any other visit drops the entries after the cursor and every older entry of the
  // same place, and is appended as the new current entry. Publishes, then stores;
  // a failed write is ignored.
  void recordVisit(const WendrakeLocation& location, const QString& title, const QString& subtitle);
  // Makes the last entry with this key current without reordering and stores the
  // history; none (and no change) when no entry has the key.
  std::optional<NavigationHistoryEntry> jumpToStableKey(const QString& stableKey);

 private:
  void _restore();
  void _persist();

  PreferenceStore& prefs_;
};

// keepAlive; the activity screen's refresh and the account purge invalidate it.
extern NotifierProvider<NavigationHistoryNotifier> navigationHistoryProvider;

// The index of the home screen's current tab (0 Work, 1 Files, 2 Activity,
// 3 Settings); 0 at every start.
class CurrentTabNotifier final : public Notifier<int> {
 public:
  explicit CurrentTabNotifier(ProviderContainer& container) : container_(container) {}

  // Publishes the index, then has it saved as the home route's tab (not awaited).
  void setTab(int index);
  // Publishes the index only: the stored route stays as it is (a saved pane that has
  // yet to open is still the place to go back to).
  void showTab(int index) { setState(index); }

 private:
  ProviderContainer& container_;
};

extern NotifierProvider<CurrentTabNotifier> currentTabProvider;  // keepAlive

}  // namespace wendrake
