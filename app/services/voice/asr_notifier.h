#pragma once
// The voice-input session as the terminal's commit path sees it: which dictation is
// running and for which composer intent, the final transcript waiting to be taken,
// and the voice submit that turns a commit made while dictating into a journalled
// operation delivered once its transcript arrives. There is no audio capture here:
// a recogniser reports through beginCapture and receiveFinalTranscript.

#include <functional>
#include <optional>
#include <set>

#include <QString>

#include "app/services/operations/user_operation.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class OperationJournalNotifier;

enum class AsrCaptureMode { idle, starting, streaming, localQueued, stopping };
enum class SubmissionState { idle, requested, waitingTranscript, delivering, delivered };

// Where a draft template takes the transcript: U+E000 "wendrake.transcript" U+E000.
QString asrTranscriptMarker();

struct AsrState {
  bool recording = false;
  AsrCaptureMode mode = AsrCaptureMode::idle;
  std::optional<UserOperationSource> source;
  std::optional<QString> inputIntentId;
  std::optional<QString> finalText;
  QString partialText;
  SubmissionState submission = SubmissionState::idle;
  std::optional<QString> pendingSubmitOperationId;
  // The voice-capture operation of the running dictation.
  std::optional<QString> captureOperationId;
  // The recogniser hears the microphone (past starting), and its speech transport is up.
  bool captureActive = false;
  bool transportConnected = false;

  bool operator==(const AsrState&) const = default;
};

class AsrNotifier;

// What captures speech and recognises it for the notifier. The program has none
// yet (dictation then reports itself unavailable); tests and `make run` install the
// scripted session (scripted_asr_session.h).
class AsrRecognizer {
 public:
  virtual ~AsrRecognizer() = default;
  // Starts hearing the microphone for the notifier's running dictation; reports
  // through `notifier` from then on. False (or a throw) when it cannot start.
  virtual QCoro::Task<bool> start(AsrNotifier& notifier, std::optional<QString> context) = 0;
  // Ends the dictation; the final transcript follows through receiveFinalTranscript.
  virtual void stop(AsrNotifier& notifier) = 0;
  // The transcript of a saved capture; none when nothing was recognised.
  virtual QCoro::Task<std::optional<QString>> transcribe(QString audioPath, std::optional<QString> context) = 0;
};

class AsrNotifier final : public Notifier<AsrState> {
 public:
  // The journal is looked up at each use (the account purge may rebuild it).
  explicit AsrNotifier(std::function<OperationJournalNotifier&()> journal);

  // Records "input.asr.sent" with the text, how it was sent and where.
  void emitSent(const QString& text, const QString& sendMethod, const QString& paneId,
                const std::optional<QString>& paneKey, const std::optional<QString>& connectionId);
  // A late transcript for an abandoned intent is dropped; the running dictation of
  // that intent is cancelled.
  void abandonInputIntent(const QString& inputIntentId);
  bool isAbandoned(const QString& inputIntentId) const { return abandoned_.count(inputIntentId) > 0; }
  // Links the dictated commit to the running capture and lets the capture go.
  void attachTranscriptOperation(const QString& text, const QString& transcriptOperationId);
  std::optional<QString> currentCaptureOperationId() const { return state().captureOperationId; }
  void clearFinalText();
  // None unless a dictation runs or a final text waits; otherwise the journalled
  // voice submit, queued "Waiting for voice recognition".
  std::optional<UserOperation> requestVoiceSubmit(const QString& connectionId,
                                                  const std::optional<QString>& draftTemplate,
                                                  const QString& draftText, const std::optional<QString>& inputIntentId,
                                                  const std::optional<QString>& paneId,
                                                  const std::optional<QString>& paneKey, bool pressEnter);
  void completeVoiceSubmit(const QString& operationId);

  // ---- Dictation ----
  // None: dictation is not available here and startRecording gives false.
  void setRecognizer(std::shared_ptr<AsrRecognizer> recognizer) { recognizer_ = std::move(recognizer); }
  bool available() const { return recognizer_ != nullptr; }
  // False while the microphone is held, without a recogniser, or when it does not
  // start (the state is idle again and the capture operation failed). Otherwise the
  // state records for `source` and `inputIntentId` with a journalled capture.
  QCoro::Task<bool> startRecording(QString connectionId, std::optional<QString> context, QString inputIntentId,
                                   std::optional<QString> paneId, std::optional<QString> paneKey,
                                   UserOperationSource source);
  // Nothing unless recording (and not while starting or stopping).
  QCoro::Task<void> stopRecording();
  // Transcribes a saved capture's audio; none for a missing or non-capture operation
  // and when recognition fails (the capture is then failed "Could not transcribe audio").
  QCoro::Task<std::optional<QString>> transcribeQueuedCapture(QString captureOperationId);

  // ---- What the recogniser reports ----
  void reportPartial(const QString& text);
  void reportMode(AsrCaptureMode mode);
  void reportTransport(bool connected);
  void beginCapture(UserOperationSource source, const std::optional<QString>& inputIntentId,
                    const std::optional<QString>& captureOperationId);
  // The final transcript: into the pending voice submit (ready to send), else kept
  // as the final text until a consumer takes it.
  void receiveFinalTranscript(const QString& text);

 private:
  std::function<OperationJournalNotifier&()> journal_;
  std::set<QString> abandoned_;
  std::shared_ptr<AsrRecognizer> recognizer_;
  quint64 generation_ = 0;  // one per startRecording; a late start result of an older one is dropped
};

}  // namespace wendrake
