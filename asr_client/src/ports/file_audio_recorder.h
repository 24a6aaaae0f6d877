#pragma once
// A recorder that plays a 16 kHz mono 16-bit WAV file as microphone chunks of a
// chosen size, one every chunk's duration on the runtime clock, so a fake clock
// drives a whole dictation. It can refuse permission, fail on start, or end early.

#include <optional>

#include <QString>

#include "asr_client/src/ports/recorder_port.h"
#include "runtime/clock/timer.h"

namespace wendrake::asr {

class FileAudioRecorder final : public RecorderPort {
 public:
  struct Options {
    int chunkBytes = 3200;
    bool permission = true;
    bool failOnStart = false;
    // The stream ends by itself after this many chunks (before the file's end).
    std::optional<int> endAfterChunks;
    // After stop(), the stream ends this much later on the runtime clock, as a
    // microphone that flushes its buffers does.
    Millis endAfterStop{0};
  };

  explicit FileAudioRecorder(QString wavPath) : FileAudioRecorder(std::move(wavPath), Options{}) {}
  FileAudioRecorder(QString wavPath, Options options);

  QCoro::Task<bool> hasPermission() override;
  // Raises when the file is missing or not a 16 kHz mono 16-bit PCM WAV.
  QCoro::Task<std::shared_ptr<PcmStream>> startStream() override;
  QCoro::Task<void> stop() override;
  void dispose() override;

  int chunksDelivered() const { return delivered_; }
  int startCount() const { return starts_; }
  bool running() const { return timer_.isActive(); }

  // The PCM data of a WAV file of the speech format; raises std::runtime_error naming
  // what is wrong.
  static QByteArray readSpeechWav(const QString& path);

 private:
  void tick();
  void finish();

  QString path_;
  Options options_;
  QByteArray pcm_;
  qsizetype offset_ = 0;
  int delivered_ = 0;
  int starts_ = 0;
  std::shared_ptr<PcmStream> stream_;
  Timer timer_;
  Timer ending_;
};

}  // namespace wendrake::asr
