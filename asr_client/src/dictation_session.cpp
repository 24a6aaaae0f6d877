/*
 * Keeps the state of one dictation and decides which recognized text becomes its result. Accepted
 * chunks are counted, a stop request starts the drain, and completing the drain freezes the count
 * as the frontier a final is measured against. Streaming and batch recognition compete for
 * ownership of finalization, and batch can take it over from streaming but not the reverse. Once a
 * final is accepted, later offers and recovery attempts are turned away.
 */
#include "asr_client/src/dictation_session.h"

#include <algorithm>

namespace wendrake::asr {

// The value is used as an index here and in the overloads below, so each table must keep its
// enum's declaration order and gain an entry with each new enumerator.
const char* name(CaptureState v) {
  static constexpr const char* kNames[] = {"arming", "capturing", "draining", "stopped", "failed"};
  return kNames[int(v)];
}
const char* name(TransportState v) {
  static constexpr const char* kNames[] = {"idle", "connecting", "streaming", "recovering", "unavailable", "closed"};
  return kNames[int(v)];
}
const char* name(RecognitionState v) {
  static constexpr const char* kNames[] = {"empty", "partial", "finalizing", "complete", "failed"};
  return kNames[int(v)];
}
const char* name(SubmissionState v) {
  static constexpr const char* kNames[] = {"editing",    "requested", "waitingTranscript", "ready",
                                           "delivering", "delivered", "blocked"};
  return kNames[int(v)];
}
const char* name(FinalizationOwner v) {
  static constexpr const char* kNames[] = {"none", "streaming", "batch"};
  return kNames[int(v)];
}
const char* name(FinalRejection v) {
  static constexpr const char* kNames[] = {"alreadyAccepted", "staleIdentity", "notOwner",   "frontierNotFrozen",
                                           "empty",           "coverageMissing", "uncovered"};
  return kNames[int(v)];
}

void DictationSession::setControlProtocol(std::int64_t version) {
  controlProtocol_ = int(std::clamp<std::int64_t>(version, 1, 2));
}

bool DictationSession::markCapturing() {
  if (stopRequested_ || capture_ != CaptureState::arming) return false;
  capture_ = CaptureState::capturing;
  return true;
}

// Chunks that arrive while draining still count, because the frontier is taken only in
// completeDrain. The stop check keeps a late first chunk from returning the state to capturing.
std::uint64_t DictationSession::noteChunkAccepted() {
  const std::uint64_t seq = capturedChunks_++;
  if (capture_ == CaptureState::arming && !stopRequested_) capture_ = CaptureState::capturing;
  return seq;
}

QString DictationSession::requestStop(const std::function<QString()>& stopIdFactory) {
  if (!stopRequested_) {
    stopRequested_ = true;
    stopId_ = stopIdFactory();
    // A capture that already failed keeps that state instead of appearing to drain.
    if (capture_ == CaptureState::arming || capture_ == CaptureState::capturing) capture_ = CaptureState::draining;
    if (submission_ == SubmissionState::editing) submission_ = SubmissionState::requested;
  }
  return stopId_.value_or(QString());
}

void DictationSession::completeDrain() {
  // The first call fixes the frontier; a later call must not move it, since a final may already
  // have been judged against it.
  if (finalCapturedSeq_) return;
  finalCapturedSeq_ = capturedChunks_;
  capture_ = CaptureState::stopped;
  if (submission_ == SubmissionState::requested) submission_ = SubmissionState::waitingTranscript;
}

bool DictationSession::claimStreamingFinalization() {
  if (owner_ == FinalizationOwner::batch) return false;
  owner_ = FinalizationOwner::streaming;
  return true;
}

// Succeeds at most once, and also when streaming holds the claim. From then on offerFinal refuses
// streaming finals as notOwner.
bool DictationSession::takeRecoveryOwnership() {
  if (accepted_ || owner_ == FinalizationOwner::batch) return false;
  owner_ = FinalizationOwner::batch;
  recognition_ = RecognitionState::finalizing;
  return true;
}

void DictationSession::markRecoveryBlocked() {
  if (accepted_) return;
  recognition_ = RecognitionState::failed;
  submission_ = SubmissionState::blocked;
}

FinalArbitration DictationSession::reject(FinalRejection why) {
  rejections_.push_back(why);
  return FinalArbitration{.covered = std::nullopt, .rejection = why};
}

// The checks run in order and the first that fails is the recorded reason, so a late duplicate
// from the wrong owner is reported as alreadyAccepted.
FinalArbitration DictationSession::offerFinal(std::optional<std::int64_t> recognizedThroughSeq,
                                              const QString& sessionId, FinalizationOwner owner,
                                              const std::optional<QString>& stopId, const QString& text) {
  if (accepted_) return reject(FinalRejection::alreadyAccepted);
  // Stop ids are compared only when both sides have one; an offer without an id passes this part.
  if (sessionId != sessionId_ || (stopId && stopId_ && *stopId != *stopId_)) {
    return reject(FinalRejection::staleIdentity);
  }
  if (owner != FinalizationOwner::none && owner_ != FinalizationOwner::none && owner != owner_) {
    return reject(FinalRejection::notOwner);
  }
  if (!finalCapturedSeq_) return reject(FinalRejection::frontierNotFrozen);
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return reject(FinalRejection::empty);
  const auto frontier = std::int64_t(*finalCapturedSeq_);
  std::int64_t coverage = frontier;
  bool assumed = false;
  // Protocol 1 takes a reported coverage as given, without comparing it to the frontier, and
  // assumes full coverage when none is reported.
  if (controlProtocol_ < 2) {
    if (recognizedThroughSeq) {
      coverage = *recognizedThroughSeq;
    } else {
      assumed = true;
    }
  } else {
    if (!recognizedThroughSeq) return reject(FinalRejection::coverageMissing);
    // The frontier is a count: after 5 chunks, numbered 0 to 4, it is 5, so a reported 4 is
    // refused and 5 is accepted.
    if (*recognizedThroughSeq < frontier) return reject(FinalRejection::uncovered);
    coverage = *recognizedThroughSeq;
  }
  accepted_ =
      CoveredFinal{.text = trimmed, .owner = owner, .recognizedThroughSeq = coverage, .coverageAssumed = assumed};
  owner_ = owner;
  recognition_ = RecognitionState::complete;
  // Only a submission that waits for its text becomes ready; a blocked one stays blocked.
  if (submission_ == SubmissionState::requested || submission_ == SubmissionState::waitingTranscript) {
    submission_ = SubmissionState::ready;
  }
  FinalArbitration out;
  out.covered = accepted_;
  return out;
}

}  // namespace wendrake::asr
