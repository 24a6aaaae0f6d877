/*
 * Builds the work items holder, sees that it is created once somebody signs in, and lets a purge
 * discard it. The holder gets its dependencies as functions that query the container at each call,
 * and hears sign-in changes through a listener. The start provider does its work by merely reading
 * the holder; its own value carries no information.
 */
#include "app/providers/work_items_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/services/auth/account_data_purge.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<WorkItemsNotifier> workItemsProvider(
    "workItems",
    [](Ref& ref) {
      ProviderContainer& container = ref.container();
      // The functions hold the container by reference, so it must outlive the notifier.
      WorkItemsDeps deps{
          .prefs = [&container] { return container.read(preferenceStoreProvider); },
          .hubAccess = [&container] { return workHubAccess(container); },
      };
      auto notifier = std::make_unique<WorkItemsNotifier>(std::move(deps));
      WorkItemsNotifier* raw = notifier.get();
      ref.listen(authProvider, [raw](const AuthState& auth) { raw->_onAuthChanged(auth); }, true);
      return notifier;
    },
    Lifetime::keepAlive);

Provider<bool> workItemsStartProvider(
    "workItemsStart",
    [](Ref& ref) {
      // Shared with the listener so that one sign-in is enough: after signing out and in again the
      // holder is not read a second time here.
      auto started = std::make_shared<bool>(false);
      ref.listen(
          authProvider,
          [started, &container = ref.container()](const AuthState& auth) {
            if (*started || auth.status != AuthStatus::authenticated) return;
            *started = true;
            (void)container.read(workItemsProvider);
          },
          true);
      return true;
    },
    Lifetime::keepAlive);

PurgeParticipant workItemsPurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("workItems"),
      .keys = {QString::fromLatin1(kWorkItemsKey), QString::fromLatin1(kWorkItemsTombstonesKey),
               QString::fromLatin1(kWorkItemsBackupKey)},
      // Only a holder that exists is rebuilt: an unread one restores from the
      // emptied store when it is first read.
      .reset = [](ProviderContainer& container) { container.invalidate(workItemsProvider); },
  };
}

}  // namespace wendrake
