#pragma once
// The connection preloader, and the attention list it preloads.

#include <memory>

#include <QList>

#include "runtime/providers/provider.h"

namespace wendrake {

class ConnectionPreloader;
struct AttentionItem;

// The attention ranker's actionable list (first item per connection and pane, in
// rank order), so the preloader warms the queued panes.
extern Provider<QList<AttentionItem>> actionableAttentionItemsProvider;
// Made on first use; disposing it empties the cache.
extern Provider<std::shared_ptr<ConnectionPreloader>> connectionPreloaderProvider;

}  // namespace wendrake
