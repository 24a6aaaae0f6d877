/*
 * Thins the incoming voice states before publishing them: each one is parked in pending_, then
 * either goes out at once or waits for a single timer, and emitPending drops it when the drawn
 * fields equal those already published.
 */
#include "app/services/voice/asr_ui_state.h"

#include "runtime/clock/timer.h"

namespace wendrake {

AsrUiState AsrUiState::of(const AsrState& s) {
  AsrUiState u;
  static_cast<AsrShownFields&>(u) = s;
  return u;
}

AsrUiNotifier::AsrUiNotifier(const AsrState& initial)
    : Notifier<AsrUiState>(AsrUiState::of(initial)), timer_(std::make_unique<Timer>()) {}

AsrUiNotifier::~AsrUiNotifier() = default;

bool AsrUiNotifier::shouldEmitImmediately(const AsrState& next) const {
  const AsrUiState& shown = state();
  if (next.recording != shown.recording || next.mode != shown.mode || next.source != shown.source ||
      next.inputIntentId != shown.inputIntentId || next.finalText != shown.finalText) {
    return true;
  }
  if (next.partialText.isEmpty() != shown.partialText.isEmpty()) return true;
  if (!next.partialText.isEmpty()) return false;
  return next.statusText != shown.statusText;
}

void AsrUiNotifier::onAsrState(const AsrState& s) {
  pending_ = s;
  if (shouldEmitImmediately(s)) {
    emitPending();
    return;
  }
  const Millis now = Clock::current().monotonic();
  // Before the first published partial, since counts as a full window, so remaining is zero and
  // nothing waits.
  const Millis since = lastPartialAt_ ? now - *lastPartialAt_ : kAsrUiPartialThrottle;
  const Millis remaining = kAsrUiPartialThrottle - since;
  if (remaining.count() <= 0) {
    emitPending();
    return;
  }
  // A running timer is left alone because it reads pending_ when it fires: after a partial at 0
  // ms, one at 50 starts a 90 ms wait and one at 100 only replaces pending_.
  if (!timer_->isActive()) timer_->start(remaining, [this] { emitPending(); });
}

void AsrUiNotifier::emitPending() {
  timer_->stop();
  if (!pending_) return;
  AsrUiState next = AsrUiState::of(*pending_);
  pending_.reset();
  if (next == state()) return;
  const bool partial = !next.partialText.isEmpty();
  setState(std::move(next));
  if (partial) lastPartialAt_ = Clock::current().monotonic();
}

}  // namespace wendrake
