#pragma once
// The last screen a client applied for each pane it has shown: in memory (16 panes,
// oldest out first) and in the file store, written one second after the pane went
// quiet. An attach shows the cached screen at once and tells the daemon which state
// it holds; every patch is applied against it.

#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_screen_cache_store.h"
#include "runtime/clock/timer.h"

namespace wendrake {

struct DaemonClientImpl;

// What an attach tells the daemon about the screen it already holds.
struct DaemonCachedResume {
  qint64 seq = 0;
  QString streamEpoch;
  QString contentHash;
  qint64 journalEnd = 0;
};

class DaemonScreenCache {
 public:
  static constexpr int kMaxPanes = 16;
  static constexpr Millis kPersistDelay{1000};
  static constexpr qint64 kFreshForDisplayMs = 30000;

  explicit DaemonScreenCache(DaemonClientImpl& client);
  ~DaemonScreenCache();

  // "c1::%3".
  static QString cacheKey(const QString& connectionId, const QString& paneId);

  // Loads the pane's cached screen, shows it when it fits the viewport, and returns
  // what the attach sends as its resume state.
  QCoro::Task<std::optional<DaemonCachedResume>> prepareAttach(QString connectionId, QString paneId);

  // The persisted entries. Tests and the terminal-state handlers share it.
  DaemonScreenCacheStore& store() { return *store_; }
  void setStore(std::unique_ptr<DaemonScreenCacheStore> store);
  // Sweeps the files and stray legacy preference entries; returns the files removed.
  int sweepPersisted(PreferenceStore* prefs);

  // The pending writes are dropped (dispose).
  void cancelPersistTimers();
  // Memory and pending writes go; the files stay for the account purge.
  void forgetAll();

 private:
  DaemonClientImpl& d_;
  std::unique_ptr<DaemonScreenCacheStore> store_;
  std::map<QString, Timer> persistTimers_;
};

}  // namespace wendrake
