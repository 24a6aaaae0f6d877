#pragma once
// The voice-input state as screens draw it: the fields of AsrState without the
// pending submit id, with partial transcripts throttled to at most one update per
// 140 ms (the last partial of a burst always arrives). Every other change is passed
// on at once, carrying the newest partial with it.

#include <memory>
#include <optional>

#include <QString>

#include "app/services/voice/asr_notifier.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class Timer;

inline constexpr Millis kAsrUiPartialThrottle{140};

struct AsrUiState {
  bool recording = false;
  AsrCaptureMode mode = AsrCaptureMode::idle;
  std::optional<UserOperationSource> source;
  std::optional<QString> inputIntentId;
  std::optional<QString> finalText;
  QString partialText;
  SubmissionState submission = SubmissionState::idle;
  bool captureActive = false;
  bool transportConnected = false;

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
  void publishPending();

  std::unique_ptr<Timer> trailing_;
  std::optional<AsrUiState> pending_;
  Millis lastPartialAt_{-1000000};
};

}  // namespace wendrake
