/*
 * Nets undelivered wheel lines per pane in a small vector searched linearly, then hands them all
 * out in one drain. Both paths judge age by the same staleness test and note their outcome for
 * diagnostics.
 */
#include "app/services/terminal/wheel_delivery_queue.h"

#include <algorithm>

namespace wendrake {

void WheelDeliveryQueue::record(const char* outcome, qint64 nowMs) {
  lastOutcome_ = QString::fromLatin1(outcome);
  lastOutcomeAtMs_ = nowMs;
}

WheelQueueOutcome WheelDeliveryQueue::add(const QString& paneKey, int lines) {
  const qint64 now = Clock::current().wallMillis();
  WheelQueueOutcome outcome;
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.paneKey == paneKey; });
  // A stale entry goes before the new delta is added, so old lines don't mix with new ones and the
  // pane gets a fresh start time.
  if (entry != entries_.end() && isStale(*entry, now)) {
    outcome.droppedStaleLines = entry->lines;
    entries_.erase(entry);
    record("stale_ttl", now);
    ++droppedSinceLaunch_;
    entry = entries_.end();
  }
  if (entry == entries_.end()) {
    entries_.push_back({.paneKey = paneKey, .firstAtMs = now, .lines = 0});
    entry = std::prev(entries_.end());
  }
  // Later deltas leave firstAtMs alone, so steady scrolling does not extend an entry's life.
  // Deltas of 5 and -5 net to 0, and the entry is erased.
  entry->lines += lines;
  if (entry->lines != 0) {
    record("queued", now);
    outcome.disposition = WheelQueueDisposition::queued;
    outcome.pendingLines = entry->lines;
    return outcome;
  }
  entries_.erase(entry);
  record("cancelled_out", now);
  outcome.disposition = WheelQueueDisposition::cancelledOut;
  outcome.pendingLines = 0;
  return outcome;
}

QList<WheelFlush> WheelDeliveryQueue::drain() {
  const qint64 now = Clock::current().wallMillis();
  QList<WheelFlush> flushes;
  for (const Entry& entry : entries_) {
    const bool stale = isStale(entry, now);
    record(stale ? "drain_stale" : "drain_flushed", now);
    // These counters count entries, not lines.
    ++(stale ? droppedSinceLaunch_ : flushedSinceLaunch_);
    // A fresh 55 becomes 40 and -55 becomes -40; a stale entry reports its full count, flagged as
    // stale.
    const int lines = stale ? entry.lines : std::clamp(entry.lines, -kFlushClamp, kFlushClamp);
    flushes.push_back({.paneKey = entry.paneKey, .lines = lines, .stale = stale});
  }
  entries_.clear();
  return flushes;
}

int WheelDeliveryQueue::totalPendingLines() const {
  int total = 0;
  for (const Entry& entry : entries_) total += entry.lines;
  return total;
}

std::optional<qint64> WheelDeliveryQueue::lastOutcomeAgeMs() const {
  if (!lastOutcomeAtMs_) return std::nullopt;
  return Clock::current().wallMillis() - *lastOutcomeAtMs_;
}

}  // namespace wendrake
