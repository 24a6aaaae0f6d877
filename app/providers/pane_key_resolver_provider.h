#pragma once
// The pane key resolver over the current saved connections; a new resolver after
// every change of the list.

#include "app/services/hub/pane_key_resolver.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern Provider<PaneKeyResolver> paneKeyResolverProvider;

}  // namespace wendrake
