#pragma once
// Per-minute accounting of the application's network traffic by category and
// network kind. Every network feature reports its bytes through recordBytes; the
// buckets are kept in "usage/minute_buckets.jsonl" under the application-support
// folder and merged with the copies the hub holds for this client. Where the host
// has per-application traffic counters (mobile hosts), their increases are spread
// over the minutes they cover; desktop hosts have none.

#include <functional>
#include <memory>
#include <optional>
#include <QHash>
#include <vector>

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/usage/data_usage_models.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/core/result.h"

namespace wendrake {

class Messenger;

struct UsageTrafficSample {
  qint64 rxBytes = 0;  // cumulative totals of the application
  qint64 txBytes = 0;
};

// The operating system's per-application traffic counters.
class UsageTrafficCounters {
 public:
  virtual ~UsageTrafficCounters() = default;
  // None when the host keeps no counters; never throws.
  virtual QCoro::Task<std::optional<UsageTrafficSample>> read() = 0;
};

// Hosts without counters.
class NoTrafficCounters final : public UsageTrafficCounters {
 public:
  QCoro::Task<std::optional<UsageTrafficSample>> read() override;
};

// Asks the host with "getUidTraffic" on "io.vornix.wendrake/traffic"; a host that
// does not answer, or answers "supported": false, has no counters.
class ChannelTrafficCounters final : public UsageTrafficCounters {
 public:
  static constexpr const char* kChannel = "io.vornix.wendrake/traffic";
  explicit ChannelTrafficCounters(Messenger* messenger);
  QCoro::Task<std::optional<UsageTrafficSample>> read() override;

 private:
  Messenger* messenger_;
};

// The kind of network the traffic goes over now.
class UsageNetworkProbe {
 public:
  virtual ~UsageNetworkProbe() = default;
  virtual UsageNetwork current() = 0;
};

// The platform's connectivity information; unknown where it has none.
class SystemNetworkProbe final : public UsageNetworkProbe {
 public:
  UsageNetwork current() override;
};

struct DataUsageChange {};

class DataUsageService {
 public:
  static constexpr Millis kSampleInterval{15'000};
  static constexpr Millis kSaveDelay{5'000};
  static constexpr Millis kPublishDelay{1'000};
  static constexpr Millis kNetworkCacheAge{15'000};
  static constexpr qint64 kRetentionMs = 3'888'000'000;  // 45 days
  static constexpr int kMaxAppendedLines = 1000;

  // The one service of the process: the default file, no traffic counters, the
  // platform's network kind. Start-up may install the host's counters before init.
  static DataUsageService& instance();

  // An empty filePath means defaultFilePath(), resolved when the file is first prepared.
  DataUsageService(QString filePath, std::unique_ptr<UsageTrafficCounters> counters,
                   std::unique_ptr<UsageNetworkProbe> network);
  ~DataUsageService();
  DataUsageService(const DataUsageService&) = delete;
  DataUsageService& operator=(const DataUsageService&) = delete;

  static QString defaultFilePath();

  // Once: prepares and loads the file (a line that cannot be read is skipped and
  // logged), drops buckets older than 45 days, takes a first counter sample and
  // samples every 15 s. Recording is accepted from the start of the first call; when
  // the file cannot be prepared or read the error is returned, recording goes on in
  // memory and no sampling runs.
  QCoro::Task<Result<void, QString>> init();

  // Adds the counts to the current minute's bucket for this client and network.
  // Nothing happens before init or when neither count is positive. No disk access:
  // saves follow 5 s after the first change, change events at most once a second.
  void recordBytes(UsageCategory category, qint64 rxBytes = 0, qint64 txBytes = 0);

  // One counter sample; spreads an increase over the minutes since the last one.
  QCoro::Task<void> sampleNow();

  // Merges the hub's buckets of this client since the range's start (GET
  // "/usage/recent"); the device's own buckets win. Gives the number taken, 0 on
  // any failure. Never fails.
  QCoro::Task<int> refreshFromHub(UsageRange range);

  // Writes the pending changes now.
  Result<void, QString> save();

  // One event per change of the usage data.
  Stream<DataUsageChange>& changes() { return changes_; }

  // Installed by dataUsageProvider: the client identity's id (none while it
  // loads), the hub WebSocket address, and the account access token.
  void setClientIdOverride(std::optional<QString> clientId) { clientIdOverride_ = std::move(clientId); }
  void setHubUrlResolver(std::function<std::optional<QString>()> resolver) { hubUrlResolver_ = std::move(resolver); }
  void setAccessTokenReader(std::function<QString()> reader) { accessTokenReader_ = std::move(reader); }
  // Before init only.
  void setTrafficCounters(std::unique_ptr<UsageTrafficCounters> counters);

  bool initialized() const { return initialized_; }
  // False once a sample found no counters.
  bool countersAvailable() const { return countersAvailable_; }
  // The identity's client id, else "anonymous:" and this launch's id.
  QString effectiveClientId() const;

  // The buckets in table order.
  std::vector<UsageMinuteBucket> buckets() const;
  // The same, without a copy; valid until the table next changes.
  const std::vector<UsageMinuteBucket>& rows() const { return rows_; }

  // Read-only views over every bucket of the table, on the current time: the
  // totals, points and category bytes of a range (none: all networks), and one
  // category's counts with, for "unattributed", the overhead estimate.
  UsageSummary summarize(std::optional<UsageNetwork> network, UsageRange range) const;
  UsageCategoryDetail categoryDetail(UsageCategory category, std::optional<UsageNetwork> network,
                                     UsageRange range) const;
  std::optional<UsageMinuteBucket> bucket(const QString& key) const;

  // A hub WebSocket address as the HTTP base of "/usage/recent": "ws://" becomes
  // "http://", "wss://" "https://", a final "/ws" and then one final "/" go.
  static QString normalizeToHttp(QString address);

 private:
  UsageNetwork currentNetworkCached(bool force);
  const UsageMinuteBucket* find(const QString& key) const;
  // Valid until the next bucket joins or leaves.
  UsageMinuteBucket& bucketFor(const QString& clientId, qint64 minuteStartMs, UsageNetwork network);
  void store(UsageMinuteBucket bucket);
  void markDirty(const QString& key);
  void scheduleSave();
  void schedulePublish();
  void publish();
  Result<void, QString> saveNow();
  Result<void, QString> writeStore(bool fullRewrite, const std::vector<QString>& keys);
  Result<void, QString> ensureFile();
  Result<void, QString> load();
  // Removes buckets older than 45 days; true when any went.
  bool pruneOld(qint64 nowMs);
  void spreadOsDelta(qint64 nowMs, UsageNetwork network, qint64 rx, qint64 seq, qint64 previousMs, qint64 tx);

  QString filePath_;
  std::unique_ptr<UsageTrafficCounters> counters_;
  std::unique_ptr<UsageNetworkProbe> network_;

  // The buckets in insertion order, side by side: the views walk all of them, and
  // buckets reached through hash nodes made a month's walk a string of cache misses.
  std::vector<UsageMinuteBucket> rows_;
  QHash<QString, std::size_t> index_;  // key -> position in rows_
  std::vector<QString> dirty_;
  QSet<QString> dirtySet_;
  bool fullRewrite_ = true;
  int appendedLines_ = 0;
  bool initialized_ = false;
  bool countersAvailable_ = true;
  bool filePrepared_ = false;
  QString launchId_;

  std::optional<QString> clientIdOverride_;
  std::function<std::optional<QString>()> hubUrlResolver_;
  std::function<QString()> accessTokenReader_;

  std::optional<UsageNetwork> cachedNetwork_;
  Millis cachedNetworkAt_{0};

  struct OsSample {
    qint64 rx = 0;
    qint64 tx = 0;
    qint64 atMs = 0;
  };
  std::optional<OsSample> lastSample_;
  qint64 sampleSeq_ = 0;

  Timer saveTimer_;
  bool savePending_ = false;
  Timer publishTimer_;
  Timer sampleTimer_;
  Stream<DataUsageChange> changes_;
  AliveFlag alive_;
};

}  // namespace wendrake
