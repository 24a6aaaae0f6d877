/*
 * Remembers the last refused fit so that an identical one can be suppressed, and counts retries
 * apart from failures to choose the next delay.
 */
#include "app/services/terminal/viewport_fit_backoff.h"

#include <algorithm>

namespace wendrake {

void RefusedViewportFitLatch::refused(const QString& cause, int columns, const QString& paneId, const QString& reason,
                                      int rows) {
  cause_ = cause;
  columns_ = columns;
  paneId_ = paneId;
  reason_ = reason;
  rows_ = rows;
}

bool RefusedViewportFitLatch::suppresses(const QString& currentCause, int columns, const QString& paneId,
                                         int rows) const {
  return reason_.has_value() && paneId_ == paneId && columns_ == columns && rows_ == rows && cause_ == currentCause;
}

void RefusedViewportFitLatch::clear() { *this = RefusedViewportFitLatch{}; }

std::optional<Millis> ViewportFitBackoff::nextDelay(bool free) {
  ++attempts_;
  if (!free) ++failures_;
  if (attempts_ > kMaxAttempts) return std::nullopt;
  // One failure gives 250 ms, three give 1000 ms, five or more 4000 ms. The inner max keeps a free
  // retry with no failures yet at 250 ms.
  const int exponent = std::clamp(std::max(failures_, 1) - 1, 0, 4);
  return Millis(250 << exponent);
}

void ViewportFitBackoff::reset() {
  attempts_ = 0;
  failures_ = 0;
}

}  // namespace wendrake
