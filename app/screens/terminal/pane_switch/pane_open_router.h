#pragma once
// The pane-open router lives with the providers; screens include it from here too.

#include "app/providers/pane_open_router_provider.h"
