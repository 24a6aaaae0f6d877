#pragma once
// A local speech endpoint for tests: the streaming WebSocket "/asr" (start/resume,
// binary "WASR" frames, stop), the health probe "GET /health", the batch upload
// "POST /batch" and speech synthesis "POST /tts" on one loopback port. The recogniser is scripted:
// the configured transcript is revealed word by word as partials while chunks
// arrive, and "stop" answers a final covering the chunks held. Sessions live in a
// store that two instances can share, so a client failing over to the second one is
// answered "resumed" with the first one's acknowledgement. Every control message,
// audio frame and upload is recorded. Delays run on the runtime clock.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake::peers {

// What a server knows of one session, by "sessionId".
struct SpeechStoredSession {
  std::set<std::uint64_t> held;  // sequence numbers received
  std::optional<std::uint64_t> ackSeq;  // the highest acknowledged
  // The number of chunks held without a gap from 0.
  std::uint64_t contiguous() const;
};

struct SpeechSessionStore {
  std::map<QString, SpeechStoredSession> sessions;
};

struct SpeechScript {
  QString transcript = QStringLiteral("hello from the test speech service");
  // One more word of the transcript as a partial every this many chunks.
  int partialEveryChunks = 5;
  bool silence = false;  // no partials at all
  // Acknowledgements: one "ack" every `ackEvery` chunks, never above `ackCap`.
  int ackEvery = 1;
  bool withholdAcks = false;
  std::optional<std::uint64_t> ackCap;
  // Abort the socket (no close handshake) once this many frames came in on it.
  std::optional<int> abortAfterFrames;
  bool noStarted = false;  // never answer "start"/"resume"
  std::optional<int> startedControl = 2;  // none: "started" without "control"
  bool nonJsonAfterStarted = false;
  // "stop" answers.
  Millis finalDelay{0};
  enum class Coverage { held, belowHeld, missing };
  Coverage coverage = Coverage::held;
  bool stopExpired = false;
  bool doneBeforeFinal = false;  // "done" and no final
  bool doneAfterFinal = true;
  // A second final, covering everything, this long after the first.
  std::optional<Millis> lateFinalAfter;
  // "done" while capture still runs, once this many frames came in.
  std::optional<int> doneAfterFrames;
  // HTTP.
  int healthStatus = 200;
  Millis healthDelay{0};
  int batchStatus = 200;
  Millis batchDelay{0};
  bool batchWithoutText = false;
  std::optional<QString> batchTranscript;  // none: the transcript
  // Synthesis: s16le mono PCM, chunked, a deterministic tone per text unless
  // `synthesize` is given.
  int ttsStatus = 200;
  int ttsSampleRate = 24000;
  // The "x-sample-rate" header as sent; none: the rate; "" leaves it out.
  std::optional<QByteArray> ttsSampleRateHeader;
  int ttsChunkBytes = 4800;
  Millis ttsFirstAudioDelay{0};  // before the first chunk
  std::optional<Millis> ttsPauseAfterFirst;  // between the first and the second chunk
  bool ttsBreakOff = false;  // the connection is cut after the first chunk
  std::function<QByteArray(const QString& text, int sampleRate)> synthesize;
};

struct SpeechSynthesisRecord {
  Json body;
  QString text;
  QString voiceId;
  std::optional<QString> language;
  QByteArray contentType;
  bool hadAuthorization = false;
};

// The default synthesiser: a tone whose pitch and length follow the text.
QByteArray toneForText(const QString& text, int sampleRate);

struct SpeechControlRecord {
  int connection = 0;
  QString type;
  Json message;
};

struct SpeechFrameRecord {
  int connection = 0;
  std::uint64_t seq = 0;
  int length = 0;
  QByteArray pcm;
};

struct SpeechBatchRecord {
  QByteArray wav;  // the "file" part: header and PCM
  std::optional<QString> context;
  qint64 contentLength = 0;
  QString error;  // why the body was refused (answered 400), empty when it was well formed
};

class TestSpeechService {
 public:
  explicit TestSpeechService(std::shared_ptr<SpeechSessionStore> store = nullptr);
  ~TestSpeechService();
  TestSpeechService(const TestSpeechService&) = delete;
  TestSpeechService& operator=(const TestSpeechService&) = delete;

  // 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  quint16 port() const;
  QUrl wsUrl() const;      // ws://127.0.0.1:N/asr
  QUrl healthUrl() const;  // http://127.0.0.1:N/health
  QUrl batchUrl() const;   // http://127.0.0.1:N/batch
  QUrl ttsUrl() const;     // http://127.0.0.1:N/tts
  // Stops accepting connections (later ones are refused); open sockets are aborted.
  void shutDown();

  SpeechScript& script();
  const std::shared_ptr<SpeechSessionStore>& store() const;

  const std::vector<SpeechControlRecord>& controls() const;
  std::vector<QString> controlTypes() const;
  const std::vector<SpeechFrameRecord>& frames() const;
  const std::vector<SpeechBatchRecord>& batches() const;
  const std::vector<SpeechSynthesisRecord>& syntheses() const;
  int healthRequests() const;
  int connectionCount() const;
  int openConnectionCount() const;
  // Every text the service sent, in order, with its connection.
  const std::vector<std::pair<int, Json>>& sent() const;

  // Sends a message on one connection (or the newest open one when 0).
  void push(const Json& message, int connection = 0);
  void abortAll();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The parts of a multipart batch body, parsed strictly; the error names the first
// thing that is wrong.
struct ParsedBatchBody {
  QByteArray wav;
  std::optional<QString> context;
  QString error;
};
ParsedBatchBody parseBatchBody(const QByteArray& contentType, const QByteArray& body);

}  // namespace wendrake::peers
