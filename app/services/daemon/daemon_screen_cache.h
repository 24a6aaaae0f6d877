#pragma once
// The last screen a client applied for each pane it has shown: in memory (16 panes,
// oldest out first) and in the file store, written one second after the pane went
// quiet. An attach shows the cached screen at once and tells the daemon which state
// it holds; every patch is applied against it.

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_screen_cache_store.h"
#include "app/services/terminal/terminal_content.h"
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

// One pane's last applied screen with the stream position it was applied at.
struct DaemonCachedTerminalState {
  TerminalContent content;
  qint64 seq = 0;
  qint64 journalEnd = 0;
  QString streamEpoch;  // empty when the screen had none
  qint64 cachedAtMs = 0;  // wall milliseconds, 0 when unknown

  // The state of an applied screen, cached at `nowMs`.
  static DaemonCachedTerminalState of(const TerminalContent& content, qint64 nowMs);
  // The 19 keys of a stored entry, in their order.
  Json toJson() const;
  // The same entry as JSON text, byte for byte toJson().dump(), written without
  // building the Json value (a screen is up to 768 KB of text).
  QByteArray toJsonText() const;
  // None unless "pane_id" and "content" are strings and "seq" is at least 1.
  static std::optional<DaemonCachedTerminalState> fromJson(const Json& entry, const QString& connectionId);
  // Cached at most 30 s before `nowMs`.
  bool isFreshForDisplay(qint64 nowMs) const;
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

  // ---- Memory ----
  // The state of a cache key held in memory (no file is read): patches apply against it.
  std::optional<DaemonCachedTerminalState> cachedState(const QString& cacheKey) const;
  // The same without a copy; valid until the memory next changes.
  const DaemonCachedTerminalState* findCachedState(const QString& cacheKey) const;
  // Makes the state the newest of its key; beyond 16 panes the oldest leaves memory,
  // loses its pending write and its file.
  void cacheTerminalState(const QString& cacheKey, DaemonCachedTerminalState state);
  // The memory entry, else the stored one (then also put into memory); none when neither.
  std::optional<DaemonCachedTerminalState> loadCachedState(const QString& connectionId, const QString& paneId);
  // The cache keys in memory, oldest first.
  QStringList cachedKeys() const;

  // ---- Persisting ----
  // Writes the state one second after the pane's last call; a screen above 786432
  // UTF-8 bytes is not written (an older file stays).
  void schedulePersist(const QString& connectionId, const QString& paneId, DaemonCachedTerminalState state);
  void schedulePersist(const QString& cacheKey, DaemonCachedTerminalState state);
  bool hasPendingPersist(const QString& cacheKey) const { return persistTimers_.count(cacheKey) != 0; }
  void forgetPersisted(const QString& cacheKey);
  // Writes a state under its key now: what a persist timer does when it fires.
  void persistNow(const QString& cacheKey, const DaemonCachedTerminalState& state);

  // ---- Display ----
  // Whether a cached screen fits the measured viewport well enough to be shown.
  bool canReplayDisplayCache(const TerminalContent& content) const;
  // The attached pane's cached screen as a display copy, or none.
  std::optional<TerminalContent> cachedExpectedContent() const;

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
  // Oldest first; at most kMaxPanes entries.
  std::vector<std::pair<QString, DaemonCachedTerminalState>> memory_;
  // A pane's pending write: the newest state and when it came. The timer is armed
  // once per burst and, when it fires early, waits out the rest of the second, so a
  // frame costs no re-arming.
  struct PendingPersist {
    Timer timer;
    DaemonCachedTerminalState state;
    Millis lastAt{0};
  };
  void armPersist(const QString& cacheKey, PendingPersist& pending, Millis delay);
  std::map<QString, PendingPersist> persistTimers_;
};

}  // namespace wendrake
