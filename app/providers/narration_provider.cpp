/*
 * Assembles the narration holder from its audio cache, player and speech client, and separately
 * the holder of the chosen voice pack. Both reach other providers through closures over the
 * container, so those values are looked up when needed.
 */
#include "app/providers/narration_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/preferences_provider.h"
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
      // The folder is read once, here; a different value given after the holder is built does not
      // move this cache.
      auto cache = std::make_unique<NarrationAudioCache>(kNarrationCacheLimitBytes, c.read(narrationCacheFolderProvider));
      ProviderContainer* scope = &c;
      // Each closure reads its provider when called, so a hub address that changes later is picked
      // up without rebuilding the holder. The container must outlive them.
      NarrationDeps deps{
          .hubUrl = [scope] { return scope->read(hubUrlProvider); },
          .auth = [scope]() -> AuthNotifier& { return scope->read(authProvider); },
          .runRoutine =
              [scope](Json input, QString routineId, std::function<void(const Json&)> onChunk,
                      std::optional<Millis> timeout) {
                return scope->read(hubProvider).sendRunRoutine(std::move(input), std::move(routineId),
                                                               std::move(onChunk), timeout);
              },
      };
      // Ownership nests: the client takes the cache, and the notifier takes the client and the
      // player.
      return std::make_unique<NarrationNotifier>(
          std::move(deps), std::make_unique<NarrationPlayer>(c.read(platformChannelsProvider).messenger),
          std::make_unique<NarrationTtsClient>(defaultTtsEndpoints(), std::move(cache)));
    },
    Lifetime::keepAlive);

NotifierProvider<NarrationPackIdNotifier> narrationPackIdProvider(
    "narrationPackIdProvider",
    [](Ref& ref) {
      ProviderContainer* scope = &ref.container();
      return std::make_unique<NarrationPackIdNotifier>([scope] { return scope->read(preferenceStoreProvider); });
    },
    Lifetime::keepAlive);

}  // namespace wendrake
