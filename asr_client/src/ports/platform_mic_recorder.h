#pragma once
// The microphone through QAudioSource: Int16, 16000 Hz, one channel, the device's
// defaults otherwise (no gain control, echo or noise processing). Without an input
// device that takes the format, permission is false and a start fails with
// "No microphone available".

#include <memory>

#include "asr_client/src/ports/recorder_port.h"

class QAudioSource;
class QIODevice;

namespace wendrake::asr {

class PlatformMicRecorder final : public RecorderPort {
 public:
  static const char* const kNoMicrophone;

  PlatformMicRecorder();
  ~PlatformMicRecorder() override;

  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<std::shared_ptr<PcmStream>> startStream() override;
  QCoro::Task<void> stop() override;
  void dispose() override;

 private:
  void stopNow();

  std::unique_ptr<QAudioSource> source_;
  std::shared_ptr<PcmStream> stream_;
};

}  // namespace wendrake::asr
