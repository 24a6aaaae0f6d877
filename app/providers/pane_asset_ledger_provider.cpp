#include "app/providers/pane_asset_ledger_provider.h"

#include "app/providers/asset_suggestions_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/auth/auth_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<PaneAssetLedger> paneAssetLedgerProvider(
    "paneAssetLedgerProvider",
    [](Ref& ref) {
      auto ledger = std::make_unique<PaneAssetLedger>(ref.read(preferenceStoreProvider));
      ledger->scheduleRestore();
      PaneAssetLedger* raw = ledger.get();
      ref.onDispose([raw] { raw->cancelPendingSave(); });
      return ledger;
    },
    Lifetime::keepAlive);

PurgeParticipant paneAssetsPurgeParticipant() {
  return {.label = QStringLiteral("paneAssets"),
          .keys = {QString::fromLatin1(kPaneAssetsPrefKey), QString::fromLatin1(kAssetCurationCacheKey),
                   QString::fromLatin1(kAssetVotesKey)},
          .quiesce =
              [](ProviderContainer& container) {
                if (container.exists(paneAssetLedgerProvider)) container.read(paneAssetLedgerProvider).cancelPendingSave();
              },
          .reset =
              [](ProviderContainer& container) {
                if (container.exists(paneAssetLedgerProvider)) container.read(paneAssetLedgerProvider).resetForPurge();
                if (container.exists(assetSuggestionsProvider)) container.read(assetSuggestionsProvider).resetForPurge();
              }};
}

Provider<std::shared_ptr<AssetCurationStore>> assetCurationStoreProvider(
    "assetCurationStoreProvider",
    [](Ref& ref) { return std::make_shared<AssetCurationStore>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

namespace {

// A plain function, not a capturing lambda: the coroutine must not refer to a
// function object that its caller may drop while it waits.
QCoro::Task<AssetCurationResult> curateForContainer(ProviderContainer* c, std::vector<AssetCurationCandidate> candidates,
                                                    QString paneKey, QString paneTitle, QString paneSummary) {
  const QString hubUrl = c->read(hubUrlProvider);
  if (hubUrl.isEmpty() || candidates.empty()) co_return AssetCurationResult{};
  AuthNotifier& auth = c->read(authProvider);
  const AliveToken authAlive = auth.aliveToken();
  QCoro::Task<void> freshening = auth.ensureFreshForHub();
  co_await std::move(freshening);
  if (!authAlive) co_return AssetCurationResult{};
  const QString token = auth.state().token();
  auto curating = curateAssets(token, std::move(candidates), hubUrl, std::move(paneKey), std::move(paneSummary),
                               std::move(paneTitle));
  co_return co_await std::move(curating);
}

}  // namespace

Provider<AssetCurator> assetCuratorProvider(
    "assetCuratorProvider",
    [](Ref& ref) -> AssetCurator {
      ProviderContainer* c = &ref.container();
      return [c](std::vector<AssetCurationCandidate> candidates, QString paneKey, QString paneTitle,
                 QString paneSummary) {
        return curateForContainer(c, std::move(candidates), std::move(paneKey), std::move(paneTitle),
                                  std::move(paneSummary));
      };
    },
    Lifetime::keepAlive);

}  // namespace wendrake
