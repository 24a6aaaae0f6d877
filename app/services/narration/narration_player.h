#pragma once
// The application's side of the native PCM player on the channel
// "io.vornix.wendrake/narration_audio": "start" {"sampleRate"} at an utterance's
// first audio, "feed" {"pcm"} per block, "end" after the last, "stop" to drop it;
// the native side calls "onComplete" once it has played everything. Both ends live
// in one process and a messenger holds one handler per name, so the native side's
// calls come on the same name + "/events", as the other platform channels do.

#include <functional>
#include <memory>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class Messenger;
class MethodChannel;

inline constexpr const char* kNarrationAudioChannel = "io.vornix.wendrake/narration_audio";
inline constexpr const char* kNarrationAudioEvents = "io.vornix.wendrake/narration_audio/events";

// The local player could not start (no handler, no output device): a fault of this
// machine, never of the speech endpoint that produced the audio.
class NarrationPlaybackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NarrationPlayer {
 public:
  // The messenger may be null (no engine): then every call fails as unanswered.
  explicit NarrationPlayer(Messenger* messenger);
  ~NarrationPlayer();
  NarrationPlayer(const NarrationPlayer&) = delete;
  NarrationPlayer& operator=(const NarrationPlayer&) = delete;

  // Raises NarrationPlaybackError, after logging, when "start" fails; the player is
  // then inactive. A new start replaces the completion callback.
  QCoro::Task<void> start(int sampleRate, std::function<void()> onComplete);
  // Sent only while active and for a non-empty block; failures are logged.
  QCoro::Task<void> feed(QByteArray pcm);
  QCoro::Task<void> end();
  // Drops the completion callback first, so a late "onComplete" finishes nothing.
  QCoro::Task<void> stop();

  bool isActive() const { return active_; }

 private:
  void _handleComplete();

  std::unique_ptr<MethodChannel> channel_;
  std::unique_ptr<MethodChannel> events_;
  std::function<void()> onComplete_;
  bool active_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// For tests and for hosts without audio: records what the player sends and answers
// "onComplete" when told. Installs itself as the channel's handler.
class RecordingNarrationAudio {
 public:
  explicit RecordingNarrationAudio(Messenger& messenger);
  ~RecordingNarrationAudio();

  struct Call {
    QString method;
    int sampleRate = 0;
    QByteArray pcm;
  };
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<QString> methods() const;
  // Every fed byte since the last "start".
  QByteArray utterance() const;
  // Makes "start" fail with this message (empty: it succeeds).
  void failStartWith(QString message) { startFailure_ = std::move(message); }
  // Sends "onComplete" to the application, as the native side does after playing.
  void complete();

 private:
  Messenger& messenger_;
  std::vector<Call> calls_;
  QString startFailure_;
};

}  // namespace wendrake
