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

  bool operator==(const AsrState&) const = default;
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

  // ---- What the recogniser reports ----
  void beginCapture(UserOperationSource source, const std::optional<QString>& inputIntentId,
                    const std::optional<QString>& captureOperationId);
  // The final transcript: into the pending voice submit (ready to send), else kept
  // as the final text until a consumer takes it.
  void receiveFinalTranscript(const QString& text);

 private:
  std::function<OperationJournalNotifier&()> journal_;
  std::set<QString> abandoned_;
};

}  // namespace wendrake
