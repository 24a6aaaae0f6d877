#pragma once
// The record of one streaming dictation: four independent states, the stop request
// and the frozen frontier, the owner of finalization, and the arbitration that
// accepts at most one final and refuses every other with a reason.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

namespace wendrake::asr {

enum class CaptureState { arming, capturing, draining, stopped, failed };
enum class TransportState { idle, connecting, streaming, recovering, unavailable, closed };
enum class RecognitionState { empty, partial, finalizing, complete, failed };
// Shared with the holder's state, which also uses delivering and delivered.
enum class SubmissionState { editing, requested, waitingTranscript, ready, delivering, delivered, blocked };
enum class FinalizationOwner { none, streaming, batch };
enum class FinalRejection {
  alreadyAccepted,
  staleIdentity,
  notOwner,
  frontierNotFrozen,
  empty,
  coverageMissing,
  uncovered,
};

// The value names that telemetry reports.
const char* name(CaptureState v);
const char* name(TransportState v);
const char* name(RecognitionState v);
const char* name(SubmissionState v);
const char* name(FinalizationOwner v);
const char* name(FinalRejection v);

struct CoveredFinal {
  QString text;  // trimmed
  FinalizationOwner owner = FinalizationOwner::none;
  std::int64_t recognizedThroughSeq = 0;
  bool coverageAssumed = false;
  bool operator==(const CoveredFinal&) const = default;
};

// Exactly one of the two is set.
struct FinalArbitration {
  std::optional<CoveredFinal> covered;
  std::optional<FinalRejection> rejection;
};

class DictationSession {
 public:
  explicit DictationSession(QString sessionId) : sessionId_(std::move(sessionId)) {}

  const QString& sessionId() const { return sessionId_; }
  CaptureState captureState() const { return capture_; }
  TransportState transportState() const { return transport_; }
  RecognitionState recognitionState() const { return recognition_; }
  SubmissionState submissionState() const { return submission_; }
  int controlProtocol() const { return controlProtocol_; }
  bool stopRequested() const { return stopRequested_; }
  const std::optional<QString>& stopId() const { return stopId_; }
  std::uint64_t capturedChunks() const { return capturedChunks_; }
  // None until the drain completes.
  std::optional<std::uint64_t> finalCapturedSeq() const { return finalCapturedSeq_; }
  bool frontierFrozen() const { return finalCapturedSeq_.has_value(); }
  bool spoolRejected() const { return spoolRejected_; }
  FinalizationOwner finalizationOwner() const { return owner_; }
  const std::optional<CoveredFinal>& acceptedFinal() const { return accepted_; }
  const std::vector<FinalRejection>& rejections() const { return rejections_; }

  // Written by the service.
  void setTransportState(TransportState state) { transport_ = state; }
  void setRecognitionState(RecognitionState state) { recognition_ = state; }
  // Clamped to 1..2.
  void setControlProtocol(std::int64_t version);

  bool markCapturing();
  // The chunk's sequence number (the count before it).
  std::uint64_t noteChunkAccepted();
  void noteChunkRejected() { spoolRejected_ = true; }
  void markCaptureFailed() { capture_ = CaptureState::failed; }
  // The first call takes the id from the factory; every call returns it.
  QString requestStop(const std::function<QString()>& stopIdFactory);
  void completeDrain();
  bool claimStreamingFinalization();
  bool takeRecoveryOwnership();
  void markRecoveryBlocked();
  FinalArbitration offerFinal(std::optional<std::int64_t> recognizedThroughSeq, const QString& sessionId,
                              FinalizationOwner owner, const std::optional<QString>& stopId, const QString& text);

 private:
  FinalArbitration reject(FinalRejection why);

  QString sessionId_;
  CaptureState capture_ = CaptureState::arming;
  TransportState transport_ = TransportState::idle;
  RecognitionState recognition_ = RecognitionState::empty;
  SubmissionState submission_ = SubmissionState::editing;
  int controlProtocol_ = 1;
  bool stopRequested_ = false;
  std::optional<QString> stopId_;
  std::uint64_t capturedChunks_ = 0;
  std::optional<std::uint64_t> finalCapturedSeq_;
  bool spoolRejected_ = false;
  FinalizationOwner owner_ = FinalizationOwner::none;
  std::optional<CoveredFinal> accepted_;
  std::vector<FinalRejection> rejections_;
};

}  // namespace wendrake::asr
