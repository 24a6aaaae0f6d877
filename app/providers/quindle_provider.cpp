#include "app/providers/quindle_provider.h"

#include "app/providers/asr_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/services/quindle/quindle_notifier.h"
#include "app/services/voice/asr_notifier.h"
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
      QuindleDeps deps{
          .listenAlerts =
              [&c](std::function<void(const Json&)> onAlert) {
                return c.read(hubProvider).dispatch().quindleStream().listen(std::move(onAlert));
              },
          .enabled = [&c] { return c.state(settingsProvider).quindleEnabled; },
          .volume = [&c] { return c.state(settingsProvider).quindleVolume; },
          .hubUrl = [&c] { return c.read(hubUrlProvider); },
          .voiceRecording = [&c] { return c.state(asrProvider).recording; },
          .auth = [&c]() -> AuthNotifier& { return c.read(authProvider); },
      };
      return std::make_unique<QuindleNotifier>(std::move(deps), std::move(audio));
    },
    Lifetime::keepAlive);

}  // namespace wendrake
