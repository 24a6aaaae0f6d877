#pragma once
// The connection preloader, and the attention list it preloads.

#include <memory>

#include <QList>

#include "runtime/providers/provider.h"

namespace wendrake {

class ConnectionPreloader;
class ProviderContainer;
struct AttentionItem;
struct ConnectionPreloaderSources;

// The attention ranker's actionable list (first item per connection and pane, in
// rank order), so the preloader warms the queued panes.
extern Provider<QList<AttentionItem>> actionableAttentionItemsProvider;
// Made on first use; disposing it empties the cache.
extern Provider<std::shared_ptr<ConnectionPreloader>> connectionPreloaderProvider;

// Builds the preloader's sources from the application's holders.
ConnectionPreloaderSources connectionPreloaderSourcesFor(ProviderContainer& container);

}  // namespace wendrake
