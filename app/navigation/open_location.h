#pragma once
// Opening a location from anywhere: the settings page, a terminal session and a
// terminal pane can be opened this way; every other kind is left to the caller.

#include <functional>

#include <qcoro/qcorotask.h>

#include "app/navigation/wendrake_location.h"
#include "app/services/navigation/address_bar.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

// What opening needs of the subsystems above this one; each fills in its member.
// The defaults are neutral: the settings page is an empty page and no pane opens.
struct OpenLocationHooks {
  // The top-level settings page, newly made for pushing.
  std::function<QWidget*()> settingsPage;
  // Opens the pane or session through the one pane-open router; completes when it has.
  std::function<QCoro::Task<void>(QWidget* context, PaneOpenRequest request)> openPane;
};

// The defaults above, for a scope that fills in only some members.
OpenLocationHooks neutralOpenLocationHooks();

extern Provider<OpenLocationHooks> openLocationHooksProvider;  // keepAlive

inline constexpr const char* kSettingsPageName = "settings";

// Whether openWendrakeLocation opens this kind: the settings page, a terminal session
// or a terminal pane.
bool opensFromAnywhere(const WendrakeLocation& location);

// Settings: pushes the settings page on the navigator of `context` and completes with
// true once it is closed (the section is not used). Session and pane: waits for the
// pane-open router and yields true. Any other kind: false at once, nothing opened.
// Also false when, for settings, `context` has no navigator.
QCoro::Task<bool> openLocationWithHooks(QWidget* context, WendrakeLocation location, OpenLocationHooks hooks);

}  // namespace wendrake
