#include "app/providers/account_info_provider.h"

#include <stdexcept>

#include <QUrl>

#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/full_capture_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/account_purge_registry_provider.h"
#include "app/services/auth/auth_client.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// `live` goes false when the provider's object is disposed (with its container, too):
// the reconcile runs on later turns and must not reach a container that is gone.
QCoro::Task<void> reconcileAfterPurge(ProviderContainer* container, std::shared_ptr<bool> live,
                                      std::vector<AccountMachineInfo> machines) {
  if (!*live) co_return;
  co_await waitAccountDataPurgeIdle(*container);
  if (!*live) co_return;
  ConnectionsNotifier& connections = container->read(connectionsProvider);
  auto reconciling = connections.reconcileAccountMachines(std::move(machines));
  (void)co_await std::move(reconciling);
}

QCoro::Task<std::optional<AccountInfo>> fetchAccountInfo(ProviderContainer* container, std::shared_ptr<bool> live,
                                                         QString base, QString token) {
  AuthClient client(base);
  auto asking = client.me(token);
  auto answer = co_await std::move(asking);
  if (!answer) throw std::runtime_error(answer.error().toString().toStdString());
  AccountInfo info = answer.value();
  // Runs after the record is published.
  scheduleMicrotask([container, live, machines = info.machines] {
    if (*live) spawn(reconcileAfterPurge(container, live, machines), "account machines reconcile");
  });
  co_return info;
}

}  // namespace

NotifierProvider<AsyncNotifier<std::optional<AccountInfo>>> accountInfoProvider =
    makeAsyncProvider<std::optional<AccountInfo>>("accountInfoProvider", [](Ref& ref) {
      const AuthState& auth = ref.watch(authProvider);
      const QString hubUrl = ref.watch(hubUrlProvider);
      using Build = AsyncNotifier<std::optional<AccountInfo>>::Build;
      if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) {
        return Build([]() -> QCoro::Task<std::optional<AccountInfo>> { co_return std::nullopt; });
      }
      const QString base = hubHttpBase(hubUrl);
      if (!mayCarryToken(QUrl(base))) {
        return Build([]() -> QCoro::Task<std::optional<AccountInfo>> {
          throw std::runtime_error("hub address may not carry the access token");
          co_return std::nullopt;
        });
      }
      ProviderContainer* container = &ref.container();
      auto live = std::make_shared<bool>(true);
      ref.onDispose([live] { *live = false; });
      return Build([container, live, base, token = auth.token()] {
        return fetchAccountInfo(container, live, base, token);
      });
    });

Provider<ExemptionInfo> exemptionProvider("exemptionProvider", [](Ref& ref) {
  const auto* record = ref.watch(accountInfoProvider).dataOrNull();
  if (record && *record) return (*record)->exemptions;
  return ExemptionInfo{};
});

Provider<bool> accountIsAdminOrAboveProvider("accountIsAdminOrAboveProvider", [](Ref& ref) {
  const auto* record = ref.watch(accountInfoProvider).dataOrNull();
  if (!record || !*record) return false;
  const QString& role = (*record)->role;
  return role == QStringLiteral("admin") || role == QStringLiteral("owner");
});

Provider<LlmCostService> llmCostServiceProvider("llmCostServiceProvider", [](Ref& ref) {
  const AuthState& auth = ref.watch(authProvider);
  return LlmCostService{hubHttpBase(ref.watch(hubUrlProvider)), auth.accessToken};
});

NotifierProvider<SelectedWorkspaceIdNotifier> selectedWorkspaceIdProvider(
    "selectedWorkspaceIdProvider", [](Ref&) { return std::make_unique<SelectedWorkspaceIdNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
