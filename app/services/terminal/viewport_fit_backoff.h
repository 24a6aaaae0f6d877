#pragma once
// Keeps viewport-fit requests from hammering a daemon that refuses them: a latch
// that suppresses a fit identical to the last refused one while its cause holds, and
// an exponential back-off that gives up after 10 retries. One of each per terminal
// screen.

#include <optional>

#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake {

class RefusedViewportFitLatch {
 public:
  // Replaces any earlier refusal.
  void refused(const QString& cause, int columns, const QString& paneId, const QString& reason, int rows);
  // True only with a latched reason and the same pane, size and cause.
  bool suppresses(const QString& currentCause, int columns, const QString& paneId, int rows) const;
  void clear();

  const std::optional<QString>& paneId() const { return paneId_; }
  std::optional<int> columns() const { return columns_; }
  std::optional<int> rows() const { return rows_; }
  const std::optional<QString>& reason() const { return reason_; }
  const std::optional<QString>& cause() const { return cause_; }

 private:
  std::optional<QString> paneId_;
  std::optional<int> columns_;
  std::optional<int> rows_;
  std::optional<QString> reason_;
  std::optional<QString> cause_;
};

class ViewportFitBackoff {
 public:
  static constexpr int kMaxAttempts = 10;

  // 250 ms doubled per counted failure up to 4 s; a free retry does not count as a
  // failure. None once more than 10 retries were asked for since the last reset.
  std::optional<Millis> nextDelay(bool free = false);
  void reset();

  int attempts() const { return attempts_; }
  int failures() const { return failures_; }

 private:
  int attempts_ = 0;
  int failures_ = 0;
};

}  // namespace wendrake
