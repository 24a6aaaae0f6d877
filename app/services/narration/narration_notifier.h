#pragma once
// Narration of a pane, an assistant reply or a given text. The hub writes the
// narration ("speak_narration") and streams it sentence by sentence; the sentences
// are synthesised and played while the hub is still writing. A pane narrated again
// with unchanged content replays from memory without asking the hub. One narration
// is active at a time: each new one raises the generation, and work of an older one
// that finishes later changes nothing.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/narration/narration_state.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class AuthNotifier;
class NarrationPlayer;
class NarrationTtsClient;
class PreferenceStore;
class Timer;
struct NarrationManifest;

inline constexpr int kRememberedNarrations = 32;

struct NarrationSpeakArgs {
  std::optional<QString> connectionId;
  QString node;
  QString packId;
  QString target;
  std::optional<QString> text;
  std::optional<QString> ref;  // the narration reference (a pane id)
  std::optional<QString> language;
  bool dialect = false;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<QString> fingerprint;
  int attempt = 0;
};

// What "speak_narration" is sent for these arguments.
Json narrationSpeakInput(const NarrationSpeakArgs& args);
// Hub errors worth one retry.
bool isTransientNarrationError(const QString& error);

// What narration needs of the hub and the account, handed over by its provider; each is
// asked at its use.
struct NarrationDeps {
  // The hub WebSocket address.
  std::function<QString()> hubUrl;
  std::function<AuthNotifier&()> auth;
  // A hub routine with its streamed chunks; none on failure or after `timeout`.
  std::function<QCoro::Task<std::optional<Json>>(Json input, QString routineId,
                                                 std::function<void(const Json& chunk)> onChunk,
                                                 std::optional<Millis> timeout)>
      runRoutine;
};

class NarrationNotifier final : public Notifier<NarrationState> {
 public:
  NarrationNotifier(NarrationDeps deps, std::unique_ptr<NarrationPlayer> player,
                    std::unique_ptr<NarrationTtsClient> tts);
  ~NarrationNotifier() override;

  // True when the narration was spoken (or replayed); false when it failed or there
  // was nothing to ask for. A player that cannot start fails the target with its
  // message. Completes only after the hub's reply (or its 30 s time-out).
  QCoro::Task<bool> speak(NarrationSpeakArgs args);
  // Speaks a reply's narration block under "tessarch" without asking the hub.
  QCoro::Task<bool> replay(NarrationManifest manifest);
  QCoro::Task<void> stop();
  void clearError(const QString& target);
  QCoro::Task<std::vector<VoicePackOption>> listPacks();

  // The hub's explanation when it could not narrate, from the last speak.
  const std::optional<QString>& unavailableNotice() const { return unavailable_; }
  // Targets remembered for replay, oldest first.
  QStringList rememberedTargets() const;
  NarrationTtsClient& tts() { return *tts_; }

  struct Request;
  struct Remembered {
    QString fingerprint;
    QStringList sentences;
    QString voiceId;
    QString packId;
    std::optional<QString> language;
  };

 private:
  QCoro::Task<bool> _synthesizeAndPlay(QString text, QString voiceId, QString packId, QString target,
                                       std::optional<QString> language);
  // None when the player could not start (the target has failed then).
  QCoro::Task<std::optional<bool>> _replayRemembered(Remembered remembered, QString target);
  QCoro::Task<bool> _retry(NarrationSpeakArgs args, QString reason);
  void _onChunk(const std::shared_ptr<Request>& r, const Json& chunk);
  void _startPipelineOnce(const std::shared_ptr<Request>& r);
  void _remember(const QString& target, Remembered remembered);
  bool _isCurrent(quint64 generation) const { return generation_ == generation; }
  QString _httpBase() const;
  QString _token() const;

  void _startActive(const QString& target, const QString& packId);
  void _advance(NarrationPhase phase);
  void _ensureActive(const QString& target, const QString& packId);
  void _appendTranscript(const QString& sentence);
  void _finishActive();
  void _failActive(const QString& text);
  void _teardownPipeline();
  // Starts the player at the rate the audio came in; the end of playback finishes the
  // active narration.
  QCoro::Task<void> _startPlayer(int sampleRate);
  // Feeds the player while narration `generation` is the current one.
  std::function<QCoro::Task<void>(QByteArray pcm)> _feedWhileCurrent(quint64 generation);

  NarrationDeps deps_;
  std::unique_ptr<NarrationPlayer> player_;
  std::unique_ptr<NarrationTtsClient> tts_;
  std::shared_ptr<class NarrationSentenceStream> sentences_;
  bool pipelineRunning_ = false;
  quint64 generation_ = 0;
  std::optional<QString> unavailable_;
  std::map<QString, std::unique_ptr<Timer>> errorTimers_;
  std::vector<std::pair<QString, Remembered>> remembered_;
  AliveFlag alive_;
};

class NarrationPackIdNotifier final : public Notifier<NarrationPackIdState> {
 public:
  // The store the choice is kept in, asked at each use; null keeps it in memory only.
  explicit NarrationPackIdNotifier(std::function<PreferenceStore*()> prefs);
  // The chosen pack, reading the stored one once.
  std::optional<QString> ensureLoaded();
  void set(const QString& packId);

 private:
  std::function<PreferenceStore*()> prefs_;
};

}  // namespace wendrake
