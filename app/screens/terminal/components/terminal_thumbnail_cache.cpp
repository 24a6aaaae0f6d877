/*
 * Defines the provider that builds the daemon-backed thumbnail cache and hands it out as the
 * abstract type, kept alive by its lifetime setting.
 */
#include "app/screens/terminal/components/terminal_thumbnail_cache.h"

#include "app/screens/terminal/components/daemon_terminal_thumbnail_cache.h"

namespace wendrake {

Provider<std::shared_ptr<TerminalThumbnailCache>> terminalThumbnailCacheProvider(
    "terminalThumbnailCacheProvider",
    [](Ref&) -> std::shared_ptr<TerminalThumbnailCache> { return std::make_shared<DaemonTerminalThumbnailCache>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
