#include "app/providers/quindle_provider.h"

#include "app/services/quindle/quindle_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<std::function<std::unique_ptr<ClipPlayerPort>()>>> quindleClipPlayerFactoryProvider(
    "quindleClipPlayerFactory",
    [](Ref&) {
      return std::make_shared<std::function<std::unique_ptr<ClipPlayerPort>()>>([] { return makeMediaClipPlayer(); });
    },
    Lifetime::keepAlive);

NotifierProvider<QuindleNotifier> quindleProvider(
    "quindleProvider",
    [](Ref& ref) {
      ProviderContainer& c = ref.container();
      auto audio = std::make_unique<QuindleAudioService>((*c.read(quindleClipPlayerFactoryProvider))());
      return std::make_unique<QuindleNotifier>(c, std::move(audio));
    },
    Lifetime::keepAlive);

}  // namespace wendrake
