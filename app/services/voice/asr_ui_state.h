#pragma once
// The voice-input state as screens draw it: AsrState without the pending submit
// id. A change of recording, mode, source, intent or final, a partial
// appearing or going, or a status line while no partial shows is published at once;
// partial updates at most once per 140 ms (the newest of a burst when the time is
// up). Changes of the other fields alone wait for the next publication.

#include <memory>
#include <optional>

#include <QString>

#include "app/services/voice/asr_notifier.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class Timer;

inline constexpr Millis kAsrUiPartialThrottle{140};

struct AsrUiState : AsrShownFields {
  bool isTransitioning() const { return mode == AsrCaptureMode::starting || mode == AsrCaptureMode::stopping; }
  bool operator==(const AsrUiState&) const = default;
  static AsrUiState of(const AsrState& state);
};

class AsrUiNotifier : public Notifier<AsrUiState> {
 public:
  explicit AsrUiNotifier(const AsrState& initial);
  ~AsrUiNotifier() override;
  // Each new full state; the holder decides when it is published.
  void onAsrState(const AsrState& state);

 private:
  bool shouldEmitImmediately(const AsrState& next) const;
  void emitPending();

  std::unique_ptr<Timer> timer_;
  std::optional<AsrState> pending_;
  std::optional<Millis> lastPartialAt_;
};

}  // namespace wendrake
