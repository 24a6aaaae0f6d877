#include "app/services/daemon/daemon_screen_cache.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "runtime/core/log.h"

namespace wendrake {

DaemonScreenCache::DaemonScreenCache(DaemonClientImpl& client)
    : d_(client), store_(std::make_unique<DaemonScreenCacheStore>()) {}

DaemonScreenCache::~DaemonScreenCache() = default;

QString DaemonScreenCache::cacheKey(const QString& connectionId, const QString& paneId) {
  return connectionId + QStringLiteral("::") + paneId;
}

QCoro::Task<std::optional<DaemonCachedResume>> DaemonScreenCache::prepareAttach(QString, QString) {
  co_return std::nullopt;
}

void DaemonScreenCache::setStore(std::unique_ptr<DaemonScreenCacheStore> store) { store_ = std::move(store); }

int DaemonScreenCache::sweepPersisted(PreferenceStore* prefs) {
  if (prefs) DaemonScreenCacheStore::sweepLegacyPreferences(*prefs);
  const int removed = store_->sweep();
  if (removed > 0) consoleLog(u"DaemonClient", QStringLiteral("Swept %1 stale terminal cache keys").arg(removed));
  return removed;
}

void DaemonScreenCache::cancelPersistTimers() { persistTimers_.clear(); }

void DaemonScreenCache::forgetAll() { persistTimers_.clear(); }

}  // namespace wendrake
