#include "app/providers/narration_provider.h"

#include "app/providers/platform_channels_provider.h"
#include "app/services/narration/narration_audio_cache.h"
#include "app/services/narration/narration_notifier.h"
#include "app/services/narration/narration_player.h"
#include "app/services/narration/narration_tts_client.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::optional<QString>> narrationCacheFolderProvider(
    "narrationCacheFolder", [](Ref&) -> std::optional<QString> { return std::nullopt; }, Lifetime::keepAlive);

NotifierProvider<NarrationNotifier> narrationProvider(
    "narrationProvider",
    [](Ref& ref) {
      ProviderContainer& c = ref.container();
      auto cache = std::make_unique<NarrationAudioCache>(kNarrationCacheLimitBytes, c.read(narrationCacheFolderProvider));
      return std::make_unique<NarrationNotifier>(
          c, std::make_unique<NarrationPlayer>(c.read(platformChannelsProvider).messenger),
          std::make_unique<NarrationTtsClient>(defaultTtsEndpoints(), std::move(cache)));
    },
    Lifetime::keepAlive);

NotifierProvider<NarrationPackIdNotifier> narrationPackIdProvider(
    "narrationPackIdProvider", [](Ref& ref) { return std::make_unique<NarrationPackIdNotifier>(ref.container()); },
    Lifetime::keepAlive);

}  // namespace wendrake
