#pragma once
// The attention queue's ranking as a provider variable.

#include "app/services/attention/queue_ranker.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// Follows the fleet's attention items and the saved connections.
extern Provider<AttentionQueueRanker> queueRankerProvider;

}  // namespace wendrake
