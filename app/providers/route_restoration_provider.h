#pragma once
// Where the user is, kept across runs: the holder of the current SavedRoute, stored
// as JSON text under "saved_route". Every change is saved through one chain of
// writes, so writes never overlap and the last one stores the latest state.

#include <optional>

#include "app/services/navigation/saved_route.h"
#include "runtime/async/completer.h"
#include "runtime/async/write_chain.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

inline constexpr const char* kSavedRouteKey = "saved_route";

// The route saved by the previous run, read once at start-up before the root
// component starts. None when nothing is stored, the text is not a JSON object or
// the record is unreadable. Never fails.
std::optional<SavedRoute> loadSavedRoute(const PreferenceStore& prefs);

class RouteRestorationNotifier final : public Notifier<SavedRoute> {
 public:
  // Starts at the stored route when it is readable, else at the default route.
  explicit RouteRestorationNotifier(PreferenceStore& prefs);
  ~RouteRestorationNotifier() override;

  // Each publishes the new route at once and then saves it; the future completes
  // once this save's write has run (writes run in call order, each storing the
  // state of its moment). A failed write is logged, not retried, and leaves the
  // published route as it is. Never fails.

  // {home, tab, the current central tab and work home modes}; called on every
  // change of the home tab.
  Future<void> saveHomeTab(qint64 tabIndex);
  // {terminal, the current tab and modes, the four values}; the settings path is dropped.
  Future<void> saveTerminalRoute(QString connectionId, std::optional<QString> sessionName,
                                 std::optional<qint64> windowIndex, std::optional<QString> paneId);
  // {home, the current tab and modes}.
  Future<void> clearTerminalRoute();

 private:
  Future<void> save();

  PreferenceStore& prefs_;
  WriteChain writes_;
};

// keepAlive; the account-data purge invalidates it, and it is then read again from
// the preferences.
extern NotifierProvider<RouteRestorationNotifier> routeRestorationProvider;

}  // namespace wendrake
