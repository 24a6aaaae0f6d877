/*
 * Drives DictationSession by direct calls, with no audio or network. noteChunkAccepted() counts
 * chunks, requestStop() starts the drain, completeDrain() freezes the count as the frontier, and
 * offerFinal() then accepts or rejects a text by its identity, owner and coverage. The table test
 * starts each row from frozenSession(); the other two walk through the states, one in a set order
 * and one at random.
 */
#include <gtest/gtest.h>

#include <random>

#include "asr_client/src/dictation_session.h"

namespace wendrake::asr {
namespace {

// The order matters: chunks count only until completeDrain(), so they are noted first. A frontier
// of 10 means chunks 0 to 9 were taken; it is a count, one past the last number. An owner other
// than streaming or batch leaves finalization unclaimed.
DictationSession frozenSession(int control, std::uint64_t frontier, FinalizationOwner owner) {
  DictationSession s("asr-1");
  s.setControlProtocol(control);
  for (std::uint64_t i = 0; i < frontier; ++i) s.noteChunkAccepted();
  s.requestStop([] { return QStringLiteral("asr-1-stop-1"); });
  s.completeDrain();
  if (owner == FinalizationOwner::streaming) s.claimStreamingFinalization();
  if (owner == FinalizationOwner::batch) s.takeRecoveryOwnership();
  return s;
}

TEST(DictationSessionTest, FinalArbitrationTable) {
  using O = FinalizationOwner;
  using R = FinalRejection;
  // An empty rejection means the offer must be accepted; coverage and assumed are compared only
  // then. With a frontier of 10, control 2 rejects 9 as uncovered and keeps 12 as 12, while
  // control 1 takes 4 as given and fills in 10 when nothing was reported.
  struct Row {
    const char* what;
    int control;
    O sessionOwner;
    std::optional<std::int64_t> through;
    QString sessionId;
    std::optional<QString> stopId;
    O offered;
    QString text;
    std::optional<R> rejection;
    std::int64_t coverage;
    bool assumed;
  } rows[] = {
      {"control 2, at the frontier", 2, O::streaming, 10, "asr-1", "asr-1-stop-1", O::streaming, " hi ", {}, 10, false},
      {"control 2, past the frontier", 2, O::streaming, 12, "asr-1", std::nullopt, O::streaming, "hi", {}, 12, false},
      {"control 2, below the frontier", 2, O::streaming, 9, "asr-1", std::nullopt, O::streaming, "hi", R::uncovered, 0, false},
      {"control 2, no coverage", 2, O::streaming, std::nullopt, "asr-1", std::nullopt, O::streaming, "hi", R::coverageMissing, 0, false},
      {"control 1, no coverage assumed", 1, O::streaming, std::nullopt, "asr-1", std::nullopt, O::streaming, "hi", {}, 10, true},
      {"control 1, below taken as is", 1, O::streaming, 4, "asr-1", std::nullopt, O::streaming, "hi", {}, 4, false},
      {"another session", 2, O::streaming, 10, "asr-2", std::nullopt, O::streaming, "hi", R::staleIdentity, 0, false},
      {"another stop", 2, O::streaming, 10, "asr-1", "asr-1-stop-0", O::streaming, "hi", R::staleIdentity, 0, false},
      {"streaming after batch took over", 2, O::batch, 10, "asr-1", std::nullopt, O::streaming, "hi", R::notOwner, 0, false},
      {"batch after batch took over", 2, O::batch, 10, "asr-1", "asr-1-stop-1", O::batch, "hi", {}, 10, false},
      {"white space only", 2, O::streaming, 10, "asr-1", std::nullopt, O::streaming, " \n ", R::empty, 0, false},
  };
  for (const Row& row : rows) {
    // A new session per row, because an accepted final closes the session to later offers.
    DictationSession s = frozenSession(row.control, 10, row.sessionOwner);
    const FinalArbitration result = s.offerFinal(row.through, row.sessionId, row.offered, row.stopId, row.text);
    EXPECT_EQ(result.rejection, row.rejection) << row.what;
    EXPECT_NE(result.covered.has_value(), result.rejection.has_value()) << row.what;
    if (row.rejection) {
      EXPECT_EQ(s.rejections(), std::vector<FinalRejection>{*row.rejection}) << row.what;
      EXPECT_FALSE(s.acceptedFinal()) << row.what;
      continue;
    }
    EXPECT_EQ(result.covered->text, row.text.trimmed()) << row.what;
    EXPECT_EQ(result.covered->recognizedThroughSeq, row.coverage) << row.what;
    EXPECT_EQ(result.covered->coverageAssumed, row.assumed) << row.what;
    EXPECT_EQ(s.recognitionState(), RecognitionState::complete) << row.what;
    EXPECT_EQ(s.submissionState(), SubmissionState::ready) << row.what;
    // One final per dictation: every later offer is refused.
    EXPECT_EQ(s.offerFinal(10, "asr-1", O::batch, std::nullopt, "again").rejection, R::alreadyAccepted) << row.what;
    EXPECT_FALSE(s.takeRecoveryOwnership()) << row.what;
    s.markRecoveryBlocked();
    EXPECT_EQ(s.submissionState(), SubmissionState::ready) << row.what;
  }

  // Neither stopped nor drained, so there is no fixed count to judge coverage against, even with a
  // matching id.
  DictationSession open("asr-1");
  EXPECT_EQ(open.offerFinal(0, "asr-1", O::streaming, std::nullopt, "early").rejection, R::frontierNotFrozen);
}

TEST(DictationSessionTest, StatesAdvanceOnceAndTheStopIdIsMadeOnce) {
  DictationSession s("asr-9");
  EXPECT_EQ(s.noteChunkAccepted(), 0u);
  EXPECT_EQ(s.captureState(), CaptureState::capturing);
  int made = 0;
  const auto factory = [&made] { return QStringLiteral("stop-%1").arg(++made); };
  EXPECT_EQ(s.requestStop(factory), "stop-1");
  EXPECT_EQ(s.requestStop(factory), "stop-1");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(s.captureState(), CaptureState::draining);
  EXPECT_EQ(s.submissionState(), SubmissionState::requested);
  EXPECT_EQ(s.noteChunkAccepted(), 1u);  // counted until the drain completes
  EXPECT_EQ(s.captureState(), CaptureState::draining);
  s.completeDrain();
  // This chunk comes after the freeze, and the second completeDrain() must not freeze again: the
  // frontier stays 2, not 3.
  s.noteChunkAccepted();
  s.completeDrain();
  EXPECT_EQ(s.finalCapturedSeq(), 2u);
  EXPECT_EQ(s.captureState(), CaptureState::stopped);
  EXPECT_EQ(s.submissionState(), SubmissionState::waitingTranscript);

  DictationSession none("asr-0");
  none.requestStop(factory);
  none.completeDrain();
  // A dictation without chunks still gets a frontier, and 0 is a set value here, not an empty one.
  EXPECT_EQ(none.finalCapturedSeq(), 0u);
  EXPECT_FALSE(none.markCapturing());

  // Values outside 1 to 2 are brought to the nearer end.
  s.setControlProtocol(5);
  EXPECT_EQ(s.controlProtocol(), 2);
  s.setControlProtocol(0);
  EXPECT_EQ(s.controlProtocol(), 1);
  EXPECT_TRUE(s.takeRecoveryOwnership());
  EXPECT_FALSE(s.takeRecoveryOwnership());
  EXPECT_FALSE(s.claimStreamingFinalization());
  // No final was accepted here, so blocking takes effect; in the table above it leaves a ready
  // submission alone.
  s.markRecoveryBlocked();
  EXPECT_EQ(s.recognitionState(), RecognitionState::failed);
  EXPECT_EQ(s.submissionState(), SubmissionState::blocked);
}

// Random schedules of every session operation: at most one final is ever accepted,
// the frontier never moves once frozen, and a batch owner is never overridden.
TEST(DictationSessionTest, SeededSchedulesKeepOneFinalAndAFixedFrontier) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    DictationSession s("asr-s");
    s.setControlProtocol(1 + int(rng() % 2));
    std::optional<std::uint64_t> frontier;
    bool batchTook = false;
    int accepted = 0;
    for (int step = 0; step < 40; ++step) {
      // Values 0 to 5 call the state-changing operations and 6 offers a final, with coverage
      // missing one time in three and blank text one time in four.
      switch (rng() % 7) {
        case 0: s.noteChunkAccepted(); break;
        case 1: s.requestStop([] { return QStringLiteral("asr-s-stop"); }); break;
        case 2: s.completeDrain(); break;
        case 3: s.claimStreamingFinalization(); break;
        case 4:
          if (s.takeRecoveryOwnership()) batchTook = true;
          break;
        case 5: s.markRecoveryBlocked(); break;
        default: {
          const auto owner = rng() % 2 ? FinalizationOwner::streaming : FinalizationOwner::batch;
          const std::optional<std::int64_t> through =
              rng() % 3 ? std::optional<std::int64_t>(std::int64_t(rng() % 12)) : std::nullopt;
          const FinalArbitration r = s.offerFinal(through, "asr-s", owner, std::nullopt, rng() % 4 ? "words" : " ");
          if (r.covered) {
            ++accepted;
            ASSERT_FALSE(batchTook && owner == FinalizationOwner::streaming) << "seed " << seed;
          }
        }
      }
      // Compared before it is recorded, so each step is held against the frontier of the step
      // before.
      if (frontier) {
        ASSERT_EQ(s.finalCapturedSeq(), frontier) << "seed " << seed;
      }
      if (s.frontierFrozen()) frontier = s.finalCapturedSeq();
      ASSERT_LE(accepted, 1) << "seed " << seed;
      // The session's own record must agree with the count kept here after every step, rejected
      // offers included.
      ASSERT_EQ(s.acceptedFinal().has_value(), accepted == 1) << "seed " << seed;
      if (s.acceptedFinal()) {
        ASSERT_EQ(s.recognitionState(), RecognitionState::complete) << "seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake::asr
