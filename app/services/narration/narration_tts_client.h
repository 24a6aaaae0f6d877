#pragma once
// Narration text to 16-bit PCM on the best speech-synthesis endpoint: endpoints
// from a built-in list and the hub's speech route manifest ("tts_targets"), ranked
// by the route picker after health probes, with failover when an endpoint does not
// start, stalls or breaks off. Two paths: one text streamed straight to the player,
// and a sentence stream merged into phrases, synthesised one phrase ahead of
// playback and kept in the audio cache. Endpoint failures stay inside; only the
// callbacks' own errors (a player that cannot start) reach the caller.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"

class QNetworkAccessManager;

namespace wendrake {

namespace mesh_route {
class MeshRoutePicker;
}
class NarrationAudioCache;
class NarrationSentenceStream;

struct TtsEndpoint {
  QString healthUrl;
  QString key;
  QString streamUrl;
};

// The built-in synthesis endpoints: none in this build.
std::vector<TtsEndpoint> defaultTtsEndpoints();

inline constexpr Millis kTtsFirstAudioBudget{20'000};
inline constexpr Millis kTtsInterChunkLimit{10'000};
inline constexpr Millis kTtsPrewarmFreshness{30'000};
inline constexpr int kTtsDefaultSampleRate = 24000;

struct TtsCandidate {
  QString id;
  QString streamUrl;
  QString healthUrl;
  int kind = 0;  // mesh_route::MeshRouteKind
};

class NarrationTtsClient {
 public:
  using StartCallback = std::function<QCoro::Task<void>(int sampleRate)>;
  using ChunkCallback = std::function<QCoro::Task<void>(QByteArray pcm)>;

  // `cache` none: the 64 MiB cache in the application's cache folder.
  explicit NarrationTtsClient(std::vector<TtsEndpoint> builtIn, std::unique_ptr<NarrationAudioCache> cache = nullptr);
  ~NarrationTtsClient();
  NarrationTtsClient(const NarrationTtsClient&) = delete;
  NarrationTtsClient& operator=(const NarrationTtsClient&) = delete;

  // Starts a ranking now for the next narration (empty token: nothing).
  void prewarm(QString httpBase, QString token);

  // The one-shot path: true when an endpoint started delivering audio for the text.
  QCoro::Task<bool> synthesizeStreaming(QString httpBase, std::optional<QString> language, ChunkCallback onChunk,
                                        StartCallback onStart, QString text, QString token, QString voiceId);
  // The narration path: true when audio of at least one phrase was handed over.
  // Every phrase is handed over at the rate of the first one (converted if needed);
  // the start callback runs once, before the first audio.
  QCoro::Task<bool> synthesizeSentenceStream(QString httpBase, std::optional<QString> language, ChunkCallback onChunk,
                                             StartCallback onStart, std::shared_ptr<NarrationSentenceStream> sentences,
                                             QString token, QString voiceId);

  mesh_route::MeshRoutePicker& picker() { return *picker_; }
  NarrationAudioCache& cache() { return *cache_; }

  struct PhraseAudio {
    int sampleRate = 0;
    QByteArray pcm;
  };

 private:
  struct Narration;
  struct Ranking {
    std::vector<TtsCandidate> candidates;
  };
  QCoro::Task<std::vector<TtsCandidate>> _rankedCandidates(QString httpBase, QString token);
  QCoro::Task<std::vector<TtsCandidate>> _takeOrRank(QString httpBase, QString token);
  QCoro::Task<bool> _streamFrom(TtsCandidate candidate, QString text, QString voiceId, std::optional<QString> language,
                                StartCallback onStart, ChunkCallback onChunk);
  QCoro::Task<std::optional<PhraseAudio>> _collectPhrase(QNetworkAccessManager* client, TtsCandidate candidate,
                                                        QString phrase, QString voiceId,
                                                        std::optional<QString> language);
  QCoro::Task<std::optional<PhraseAudio>> _synthesizePhrase(std::shared_ptr<Narration> n, QString phrase);
  void _recordStall(const QString& id, const char* bound);

  std::vector<TtsEndpoint> builtIn_;
  std::unique_ptr<mesh_route::MeshRoutePicker> picker_;
  std::unique_ptr<NarrationAudioCache> cache_;
  std::optional<Future<std::vector<TtsCandidate>>> prewarmed_;
  Millis prewarmedAt_{0};
  AliveFlag alive_;
};

// The JSON body of one synthesis request; "language" trimmed, left out when empty.
QByteArray ttsRequestBody(const QString& text, const QString& voiceId, const std::optional<QString>& language);

}  // namespace wendrake
