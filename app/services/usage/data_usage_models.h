#pragma once
// The records of data usage accounting: the traffic categories, the network kinds,
// and the per-minute buckets with their line format in the bucket file.

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

// Declaration order is the index; the first 28 are the terminal-transport set.
enum class UsageCategory {
  terminalStream,
  terminalSnapshot,
  terminalDelta,
  terminalMetadata,
  terminalInput,
  terminalPreload,
  terminalHistory,
  terminalVtBytes,
  sessionTree,
  sessionTreeHubPush,
  sessionTreeHttpFetch,
  sessionTreeDaemon,
  hubStateHttpFetch,
  hubMessages,
  hubControl,
  connectionLifecycle,
  hubKeepalive,
  hubSubscription,
  hubAttention,
  hubCommands,
  hubJog,
  daemonControl,
  daemonAttach,
  daemonResize,
  daemonLease,
  daemonKeepalive,
  daemonCommand,
  attachRecovery,
  files,
  fileMetadata,
  fileRead,
  fileWrite,
  briefing,
  updates,
  updateChecks,
  updateProbe,
  activityLogs,
  usageSync,
  usageUpload,
  usageRefresh,
  audio,
  recordings,
  recordingEvents,
  recordingAudio,
  auth,
  provisioning,
  other,
  unattributed,
};
inline constexpr int kUsageCategoryCount = 48;

// "terminal_vt_bytes" for terminalVtBytes: the name the file, the hub and telemetry use.
QString usageCategoryWireName(UsageCategory category);
// Exact match; every unknown name, "other" included, reads as other.
UsageCategory usageCategoryFromName(const QString& name);

enum class UsageNetwork { mobile, wifi, ethernet, vpn, unknown };

QString usageNetworkWireName(UsageNetwork network);
// Anything but "mobile", "wifi", "ethernet" and "vpn" reads as unknown.
UsageNetwork usageNetworkFromName(const QString& name);

// The window of a usage view and of the refresh from the hub.
enum class UsageRange { oneMinute, tenMinutes, hour, day, week, month };
Millis usageRangeWindow(UsageRange range);

// The integer reading rule of stored and hub lines: integers as they are, other
// numbers truncated toward zero, anything else parsed from its text form, else 0.
qint64 readUsageInt(const Json* value);

struct UsageCategoryBytes {
  qint64 rxBytes = 0;
  qint64 txBytes = 0;
  qint64 recordCount = 0;

  UsageCategoryBytes add(qint64 rx, qint64 tx) const { return {rxBytes + rx, txBytes + tx, recordCount + 1}; }
  Json toJson() const;
  bool operator==(const UsageCategoryBytes&) const = default;
};

// "client|minute|network": one key names one bucket in memory and in the file.
QString usageBucketKey(const QString& clientId, qint64 minuteStartMs, UsageNetwork network);

inline constexpr qint64 kUsageMinuteMs = 60'000;
inline const QString kUsageSourceLocal = QStringLiteral("local");
inline const QString kUsageSourceHub = QStringLiteral("hub");

// The usage of one client in one minute on one network kind.
struct UsageMinuteBucket {
  QString ownerClientId;
  qint64 minuteStartMs = 0;  // a multiple of 60000
  UsageNetwork network = UsageNetwork::unknown;
  qint64 osRxBytes = 0;  // the operating system's count spread into this minute
  qint64 osTxBytes = 0;
  // In the order the categories were first recorded.
  std::vector<std::pair<UsageCategory, UsageCategoryBytes>> categories;
  qint64 revision = 0;
  qint64 sampleSeqStart = 0;
  qint64 sampleSeqEnd = 0;
  qint64 lastUploadedRevision = 0;
  // "local" once created or changed on this device, "hub" while it is the hub's copy.
  QString source = kUsageSourceLocal;

  static UsageMinuteBucket empty(const QString& clientId, qint64 minuteStartMs, UsageNetwork network);

  QString key() const { return usageBucketKey(ownerClientId, minuteStartMs, network); }
  const UsageCategoryBytes* find(UsageCategory category) const;

  qint64 attributedRxBytes() const;
  qint64 attributedTxBytes() const;
  qint64 unattributedRxBytes() const;
  qint64 unattributedTxBytes() const;
  qint64 unattributedBytes() const { return unattributedRxBytes() + unattributedTxBytes(); }

  // A copy with the counts added to the category, one more revision, made local.
  UsageMinuteBucket addCategory(UsageCategory category, qint64 rx, qint64 tx) const;

  Json toJson() const;
  // toJson as compact text on one line, without the line end.
  QByteArray toLine() const;
  static UsageMinuteBucket fromJson(const Json& json);
  // None for anything that is not a JSON object.
  static std::optional<UsageMinuteBucket> tryFromLine(const QByteArray& line);

  bool operator==(const UsageMinuteBucket&) const = default;
};

// Bytes per category in the order the categories were first met.
using UsageCategoryTotals = std::vector<std::pair<UsageCategory, qint64>>;

// One step of a summary: the operating system's counts and the category bytes of
// the buckets whose minute falls into it.
struct UsageSummaryPoint {
  qint64 startMs = 0;
  qint64 rxBytes = 0;
  qint64 txBytes = 0;
  UsageCategoryTotals bytesByCategory;
  bool operator==(const UsageSummaryPoint&) const = default;
};

inline const QString kUsageCountersUnavailableNote =
    QStringLiteral("Android traffic counters unavailable on this device.");

struct UsageSummary {
  qint64 osRxBytes = 0;
  qint64 osTxBytes = 0;
  // Received plus sent bytes per category, "unattributed" computed.
  UsageCategoryTotals bytesByCategory;
  std::vector<UsageSummaryPoint> points;  // by start ascending
  std::optional<QString> note;
  bool operator==(const UsageSummary&) const = default;
};

struct UsageCategoryDetailPoint {
  qint64 startMs = 0;
  qint64 rxBytes = 0;
  qint64 txBytes = 0;
  qint64 recordCount = 0;
  bool operator==(const UsageCategoryDetailPoint&) const = default;
};

enum class UsageOverheadKind { vpnTunnel, connectionSetup, keepAlive, terminalTransport, untrackedAppTraffic, other };

struct UsageOverheadEstimate {
  UsageOverheadKind kind = UsageOverheadKind::other;
  qint64 rxBytes = 0;
  qint64 txBytes = 0;
  qint64 bucketCount = 0;
  bool operator==(const UsageOverheadEstimate&) const = default;
};

struct UsageCategoryDetail {
  UsageCategory category = UsageCategory::other;
  qint64 rxBytes = 0;
  qint64 txBytes = 0;
  qint64 recordCount = 0;
  std::vector<UsageCategoryDetailPoint> points;  // by start ascending
  std::vector<UsageOverheadEstimate> overhead;    // empty unless unattributed
  bool operator==(const UsageCategoryDetail&) const = default;
};

// The step between the points of a view over `range`.
Millis usageRangeStep(UsageRange range);

// The first 28 categories, "terminal_stream" to "attach_recovery".
bool _isTerminalTransportCategory(UsageCategory category);
// Where a bucket's unattributed bytes most likely come from; the first rule that holds.
UsageOverheadKind _classifyUsageOverhead(const UsageMinuteBucket& bucket);
// One estimate per kind met, largest share first (ties keep the order first met).
std::vector<UsageOverheadEstimate> estimateUsageOverhead(const std::vector<UsageMinuteBucket>& buckets);

}  // namespace wendrake
