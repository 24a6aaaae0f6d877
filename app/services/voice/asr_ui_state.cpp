#include "app/services/voice/asr_ui_state.h"

#include "runtime/clock/timer.h"

namespace wendrake {

AsrUiState AsrUiState::of(const AsrState& s) {
  return AsrUiState{s.recording,  s.mode,          s.source,        s.inputIntentId,      s.finalText,
                    s.partialText, s.submission, s.captureActive, s.transportConnected};
}

AsrUiNotifier::AsrUiNotifier(const AsrState& initial)
    : Notifier<AsrUiState>(AsrUiState::of(initial)), trailing_(std::make_unique<Timer>()) {}

AsrUiNotifier::~AsrUiNotifier() = default;

void AsrUiNotifier::onAsrState(const AsrState& s) {
  AsrUiState next = AsrUiState::of(s);
  AsrUiState partialOnly = state();
  partialOnly.partialText = next.partialText;
  const Millis now = Clock::current().monotonic();
  if (next != partialOnly) {
    // Something besides the partial changed: at once, with the newest partial.
    trailing_->stop();
    pending_.reset();
    if (next.partialText != state().partialText) lastPartialAt_ = now;
    setState(std::move(next));
    return;
  }
  if (next == state()) {
    // Back to what is shown (a burst that ended where it began): nothing is owed.
    trailing_->stop();
    pending_.reset();
    return;
  }
  if (now - lastPartialAt_ >= kAsrUiPartialThrottle && !trailing_->isActive()) {
    lastPartialAt_ = now;
    setState(std::move(next));
    return;
  }
  pending_ = std::move(next);
  if (!trailing_->isActive()) {
    const Millis wait = kAsrUiPartialThrottle - (now - lastPartialAt_);
    trailing_->start(wait.count() > 0 ? wait : Millis(0), [this] { publishPending(); });
  }
}

void AsrUiNotifier::publishPending() {
  if (!pending_) return;
  AsrUiState next = std::move(*pending_);
  pending_.reset();
  lastPartialAt_ = Clock::current().monotonic();
  setState(std::move(next));
}

}  // namespace wendrake
