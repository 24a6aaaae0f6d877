#pragma once
// The machines list page, where a user checks why a machine cannot be reached.
// Until that page exists, the pane grid stands in: it lists the machines too, with
// their link state.

#include <functional>

#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

inline constexpr const char* kConnectionsPageName = "connections";

// Makes the page for pushing.
extern Provider<std::function<QWidget*()>> connectionsScreenProvider;  // keepAlive

// Pushes it on the navigator of `context`; nothing without a navigator or a scope.
void pushConnectionsScreen(QWidget* context);

}  // namespace wendrake
