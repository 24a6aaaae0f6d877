/*
 * Connects the assistant's notifier to the rest of the application through closures that look
 * their provider up when called, not when they are made. The provider builds the notifier over
 * them, runs its build step and keeps it alive. It watches nothing, so a change of hub, focus or
 * mesh state does not replace the notifier: it hears of changes through the conversation and
 * speech listeners and reads the rest on demand.
 */
#include "app/providers/global_tessarch_provider.h"

#include "app/models/connection.h"
#include "app/models/hub_agent_intent_result.h"
#include "app/models/hub_conversation_event.h"
#include "app/providers/asr_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/provider_subscription_seam.h"
#include "app/providers/tessarch_context_preview_provider.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/providers/locale_providers.h"
#include "app/services/voice/asr_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// The closures keep a plain pointer to the container, so they must not be called once it is gone.
// Those that return references or the machine pointer hand out the holders' own state, which is to
// be read at once and not stored across a change.
GlobalTessarchDeps globalTessarchDeps(ProviderContainer& container) {
  ProviderContainer* scope = &container;
  return GlobalTessarchDeps{
      .listenConversationEvents =
          [scope](std::function<void(const HubConversationEvent&)> onEvent) {
            return scope->read(hubProvider).dispatch().conversationEventStream().listen(std::move(onEvent));
          },
      .sendAgentIntent = [scope](QString intent, Json context) {
        return scope->read(hubProvider).sendAgentIntent(std::move(intent), std::move(context));
      },
      .fetchContextPreview =
          [scope](QString connectionId, std::optional<QString> connectionName, std::optional<QString> nodeIp) {
            return scope->read(hubProvider).fetchTessarchContextPreview(std::move(connectionId),
                                                                         std::move(connectionName), std::move(nodeIp));
          },
      .contextPreview = [scope]() -> const Json& { return scope->state(tessarchContextPreviewProvider); },
      .asr = [scope]() -> AsrNotifier& { return scope->read(asrProvider); },
      .listenAsr =
          [scope](std::function<void(const AsrState&)> onChange) {
            return listenAsSubscription(*scope, asrProvider, std::move(onChange));
          },
      .focus = [scope]() -> const ViewportFocus& { return scope->state(currentViewportFocusProvider); },
      .machine = [scope](const QString& connectionId) { return scope->state(meshStateProvider).machine(connectionId); },
      .savedConnection = [scope](const QString& connectionId) { return scope->read(connectionsProvider).getById(connectionId); },
      .daemonRoute = [scope] { return scope->read(daemonTopologyProvider).activeRoute; },
      .localePayload = [scope] { return localeIntentPayload(*scope); },
  };
}

NotifierProvider<GlobalTessarchNotifier> globalTessarchProvider(
    "globalTessarch",
    [](Ref& ref) {
      auto holder = std::make_unique<GlobalTessarchNotifier>(globalTessarchDeps(ref.container()));
      // Runs before the holder is handed out, so readers get it already built, and after the
      // constructor has received its dependencies.
      holder->build();
      return holder;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
