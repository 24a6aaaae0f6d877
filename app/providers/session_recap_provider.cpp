/*
 * Makes one recap holder per conversation id, each with a function that looks up the resume API.
 */
#include "app/providers/session_recap_provider.h"

#include "app/providers/work_hub_access.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProviderFamily<SessionRecapNotifier, QString> sessionRecapProvider(
    "sessionRecap",
    [](Ref& ref, const QString& conversationId) {
      // The container is captured, not the Ref, so the lookup can happen later.
      ProviderContainer& container = ref.container();
      return std::make_unique<SessionRecapNotifier>([&container] { return currentWorkResumeApi(container); },
                                                    conversationId);
    },
    Lifetime::keepAlive);

}  // namespace wendrake
