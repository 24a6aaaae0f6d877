#pragma once
// The process-wide queue of dictation outcomes, uploaded to the hub in batches of at
// most 50 (POST "/v1/asr/outcomes"): successes after 3 s or at 50 queued, failures at
// once. The newest 500 are kept while the hub cannot be reached; nothing is kept
// without a signed-in account. Best effort: never raises, never blocks a dictation.

#include <deque>
#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class Timer;

inline constexpr std::size_t kAsrOutcomeQueueLimit = 500;
inline constexpr std::size_t kAsrOutcomeBatch = 50;
inline constexpr Millis kAsrOutcomeFlushDelay{3'000};

class AsrOutcomeReporter {
 public:
  static AsrOutcomeReporter& instance();
  AsrOutcomeReporter();
  ~AsrOutcomeReporter();
  AsrOutcomeReporter(const AsrOutcomeReporter&) = delete;
  AsrOutcomeReporter& operator=(const AsrOutcomeReporter&) = delete;

  // Dropped when the hub address or the token is empty. Fills "ts" and "id" when
  // absent ("asr:<ts>:<outcome>:<seq>").
  void record(Json event, const QString& accessToken, const QString& hubUrl, bool urgent);

  std::size_t queued() const { return queue_.size(); }
  const std::deque<Json>& queue() const { return queue_; }
  bool uploading() const { return inFlight_; }
  // For tests: forget everything (queue, sequence, pending timer).
  void reset();

 private:
  void _scheduleFlush(bool immediate = false);
  QCoro::Task<void> _flush();

  std::deque<Json> queue_;
  std::unique_ptr<Timer> timer_;
  bool inFlight_ = false;
  QString httpBase_;
  QString token_;
  quint64 sequence_ = 0;
  quint64 generation_ = 0;  // moved on by reset(); a flush of an older one drops its result
};

}  // namespace wendrake
