#include "app/components/media_player.h"

namespace wendrake {

Provider<MediaPlayerFactory> mediaPlayerFactoryProvider(
    "mediaPlayerFactory", [](Ref&) -> MediaPlayerFactory { return [] { return makeSystemMediaPlayer(); }; },
    Lifetime::keepAlive);

}  // namespace wendrake
