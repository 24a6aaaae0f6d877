#pragma once
// Every received terminal frame counted into a bucket per transport, connection and
// pane. A bucket is flushed as received bytes in the data-usage accounting, and,
// while diagnostic logging is on, as one "terminal.usage"/"aggregate" event; at 120
// frames, 262144 wire bytes or 10 s of age, every 10 s, and when the app pauses.
// Event-loop only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

enum class UsageCategory;
class Timer;

struct TerminalUsageFrame {
  QString connectionId;
  qint64 contentBytes = 0;
  bool contentFrame = false;
  bool dropped = false;
  QString frameKind;
  std::optional<QString> paneId;
  qint64 payloadBytes = 0;
  QString transport;  // empty: the frame is ignored
  qint64 wireBytes = 0;
  bool metaFrame = false;
  std::optional<qint64> seq;
  std::optional<QString> streamEpoch;
  std::optional<QString> syncMode;
};

class TerminalUsageTelemetry {
 public:
  static constexpr qint64 kFlushWireBytes = 262144;
  static constexpr int kFlushFrames = 120;
  static constexpr Millis kFlushAge{10'000};

  struct Deps {
    std::function<void(UsageCategory, qint64 rxBytes)> recordUsage;
    std::function<bool()> loggingEnabled;
    std::function<void(const Json& ctx)> logAggregate;
  };

  // Wired to DataUsageService, DiagnosticLoggingConfig and Telemetry.
  static TerminalUsageTelemetry& instance();

  explicit TerminalUsageTelemetry(Deps deps);
  ~TerminalUsageTelemetry();
  TerminalUsageTelemetry(const TerminalUsageTelemetry&) = delete;
  TerminalUsageTelemetry& operator=(const TerminalUsageTelemetry&) = delete;

  void record(const TerminalUsageFrame& frame);
  void flushAll(const QString& reason);

  bool timerRunning() const;
  int bucketCount() const;

  struct Bucket;

 private:
  void flush(const QString& key, const QString& reason);

  Deps deps_;
  std::vector<std::pair<QString, std::unique_ptr<Bucket>>> buckets_;  // insertion order
  std::unique_ptr<Timer> timer_;
};

// The data-usage category a bucket's frame kinds and sync modes fall under.
UsageCategory terminalUsageCategory(const QString& transport, const QStringList& frameKinds,
                                    const QStringList& syncModes);

}  // namespace wendrake
