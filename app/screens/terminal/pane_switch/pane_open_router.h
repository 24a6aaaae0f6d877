#pragma once
// The pane-open router lives with the workspace; screens include it from here too.

#include "app/services/workspace/pane_open_router.h"
