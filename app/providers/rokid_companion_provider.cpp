#include "app/providers/rokid_companion_provider.h"

#include "app/models/attention_item.h"
#include "app/models/app_settings.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/rokid/rokid_companion_service.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<RokidCompanionService>> rokidCompanionProvider(
    "rokidCompanion",
    [](Ref& ref) {
      auto service = std::make_shared<RokidCompanionService>();
      std::weak_ptr<RokidCompanionService> weak = service;
      ref.listen(globalTessarchProvider, [weak](const GlobalTessarchState& s) {
        if (auto svc = weak.lock()) (void)svc->onMessages(s.messages);
      });
      ref.listen(
          settingsProvider,
          [weak](const AppSettings& settings) {
            if (auto svc = weak.lock()) spawn(svc->setEnabled(settings.rokidGlassesEnabled), "rokid enabled");
          },
          true);
      ref.listen(
          allAttentionItemsProvider,
          [weak](const QList<AttentionItem>& items) {
            if (auto svc = weak.lock()) (void)svc->onAttention(items);
          },
          true);
      return service;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
