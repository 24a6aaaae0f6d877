#pragma once
// The nodes the hub serves ("/nodes"), fetched again whenever the hub address or the
// authentication state changes.

#include <vector>

#include "app/models/hub_node.h"
#include "runtime/providers/async_value.h"
#include "runtime/providers/provider.h"

namespace wendrake {

template <class T>
class AsyncNotifier;

// Never an error: signed out (no request), a refused status, an address that may
// not carry the token, a time-out or an answer that is not JSON all give an empty list.
extern NotifierProvider<AsyncNotifier<std::vector<HubNode>>> hubNodesProvider;

}  // namespace wendrake
