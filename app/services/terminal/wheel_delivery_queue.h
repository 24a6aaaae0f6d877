#pragma once
// Wheel scrolls that could not be delivered, kept per pane as one net line count
// until the daemon link is back. Entries expire 3 s after their first delta; a
// flushed delta is bounded to 40 lines either way. Times come from the runtime clock.

#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake {

enum class WheelQueueDisposition { queued, cancelledOut };

struct WheelQueueOutcome {
  WheelQueueDisposition disposition = WheelQueueDisposition::queued;
  int pendingLines = 0;       // net lines now queued for the pane; 0 when cancelled out
  int droppedStaleLines = 0;  // lines of a stale entry this call dropped
  bool operator==(const WheelQueueOutcome&) const = default;
};

struct WheelFlush {
  QString paneKey;
  int lines = 0;
  bool stale = false;
  bool operator==(const WheelFlush&) const = default;
};

class WheelDeliveryQueue {
 public:
  static constexpr Millis kStaleAfter{3000};
  static constexpr int kFlushClamp = 40;

  // Positive lines scroll up (toward older output).
  WheelQueueOutcome add(const QString& paneKey, int lines);
  // Every entry in the order its pane was first queued; empties the queue.
  QList<WheelFlush> drain();

  int totalPendingLines() const;
  int pendingPaneCount() const { return int(entries_.size()); }
  // "queued", "cancelled_out", "stale_ttl", "drain_stale" or "drain_flushed".
  const std::optional<QString>& lastOutcome() const { return lastOutcome_; }
  std::optional<qint64> lastOutcomeAgeMs() const;
  int droppedSinceLaunch() const { return droppedSinceLaunch_; }
  int flushedSinceLaunch() const { return flushedSinceLaunch_; }

 private:
  struct Entry {
    QString paneKey;
    qint64 firstAtMs = 0;  // wall milliseconds of the first delta
    int lines = 0;
  };
  bool isStale(const Entry& entry, qint64 nowMs) const { return nowMs - entry.firstAtMs > kStaleAfter.count(); }
  void record(const char* outcome, qint64 nowMs);

  std::vector<Entry> entries_;
  std::optional<QString> lastOutcome_;
  std::optional<qint64> lastOutcomeAtMs_;
  int droppedSinceLaunch_ = 0;
  int flushedSinceLaunch_ = 0;
};

}  // namespace wendrake
