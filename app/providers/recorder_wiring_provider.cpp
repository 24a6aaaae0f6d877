#include "app/providers/recorder_wiring_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/full_capture_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/recorder/session_recorder.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

Provider<SessionRecorder*> recorderWiringProvider(
    "recorderWiring",
    [](Ref& ref) {
      SessionRecorder* recorder = &SessionRecorder::instance();
      ProviderContainer& container = ref.container();
      recorder->setUploadsEnabled(ref.watch(fullCaptureEnabledProvider));
      recorder->setHubUrlReader([&container]() -> QCoro::Task<std::optional<QString>> {
        try {
          const QString url = container.read(hubUrlProvider);
          if (!url.isEmpty()) co_return url;
        } catch (...) {
        }
        co_return std::nullopt;
      });
      recorder->setAccessTokenReader([&container]() -> std::optional<QString> {
        try {
          return container.state(authProvider).accessToken;
        } catch (...) {
          return std::nullopt;
        }
      });
      // Typed text stays out of recordings unless this device was told otherwise.
      if (PreferenceStore* prefs = container.read(preferenceStoreProvider)) {
        recorder->setCaptureInputText(prefs->getBool(QString::fromLatin1(SessionRecorder::kCaptureInputTextKey)).value_or(false));
      }
      ref.onDispose([recorder] {
        recorder->setUploadsEnabled(false);
        recorder->setHubUrlReader({});
        recorder->setAccessTokenReader({});
      });
      return recorder;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
