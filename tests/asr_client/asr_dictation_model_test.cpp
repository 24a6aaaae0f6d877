/*
 * Runs seeded random dictations against two faulty speech services and checks rules that hold
 * whichever faults were drawn. Each seed draws faults, speech length, endpoint count and an
 * optional connection drop, then records, stops and waits for an ending. The frames and uploads
 * the services received and the saved file are then compared with the source audio. Service and
 * timers are cleared before the next seed, while the two test services live on.
 */
#include <random>

#include "asr_client/src/asr_wire_protocol.h"
#include "asr_client/src/dictation_session.h"
#include "tests/asr_client/asr_engine_fixture.h"

namespace wendrake::asr::testing {
namespace {

using DictationModelTest = AsrEngineFixture;
using wendrake::testing::waitFor;

// Draws at most one streaming fault for an endpoint and names it through `what` for failure
// messages; one draw in ten leaves streaming intact.
void randomFault(std::mt19937& rng, peers::SpeechScript& s, const char** what) {
  switch (rng() % 10) {
    // Cuts the connection after 3 to 42 frames.
    case 0: *what = "abort"; s.abortAfterFrames = 3 + int(rng() % 40); break;
    case 1: *what = "done while capturing"; s.doneAfterFrames = 2 + int(rng() % 30); break;
    case 2: *what = "stop expired"; s.stopExpired = true; break;
    case 3: *what = "final below"; s.coverage = peers::SpeechScript::Coverage::belowHeld; break;
    case 4: *what = "final without coverage"; s.coverage = peers::SpeechScript::Coverage::missing; break;
    // Holds the final back by 0 to 29 seconds of fake time.
    case 5: *what = "final late"; s.finalDelay = Millis(1000 * int(rng() % 30)); break;
    case 6: *what = "no started"; s.noStarted = true; break;
    case 7: *what = "silence"; s.silence = true; break;
    case 8: *what = "acks withheld"; s.withholdAcks = true; break;
    default: *what = "none";
  }
  // Drawn apart from the streaming fault, so both the stream and the batch upload can fail in one
  // run.
  if (rng() % 4 == 0) s.batchStatus = 503;
}

// Random dictations over random faults of two endpoints, stops and drops: each ends
// once (a final, a blocked recovery or the end of the session), every frame carries
// its own chunk, a batch upload holds exactly the captured audio, and the audio is
// saved at the save path.
TEST_F(DictationModelTest, SeededDictationsEndOnceWithTheirAudioKept) {
  // ASR_MODEL_SEEDS=n runs more schedules by hand.
  const int seeds = qEnvironmentVariableIsSet("ASR_MODEL_SEEDS") ? qEnvironmentVariableIntValue("ASR_MODEL_SEEDS") : 24;
  for (std::uint32_t seed = 1; seed <= std::uint32_t(seeds); ++seed) {
    // A fresh generator per seed lets a failing seed be replayed alone. The order of draws is part
    // of the schedule: adding one changes what follows it.
    std::mt19937 rng(seed);
    one.script() = {};
    two.script() = {};
    store->sessions.clear();
    // Without this, the previous seed's recording could pass for this one's.
    QFile::remove(savePath);
    const char* faultA = "";
    const char* faultB = "";
    randomFault(rng, one.script(), &faultA);
    randomFault(rng, two.script(), &faultB);
    const bool alternative = rng() % 2;
    const int spoken = 5 + int(rng() % 60);
    const bool dropWhileStopping = rng() % 4 == 0;
    const std::string where = "seed " + std::to_string(seed) + " a:" + faultA + " b:" + faultB +
                              (alternative ? " two endpoints" : " one endpoint") + " chunks " + std::to_string(spoken) +
                              (dropWhileStopping ? " drop while stopping" : "");
    FileAudioRecorder::Options options;
    // With a planned drop the recorder goes on for 300 ms after the stop, which leaves time to cut
    // the connections while the dictation is still stopping.
    options.endAfterStop = Millis(dropWhileStopping ? 300 : int(rng() % 2) * 100);
    make(400, options);
    // The services keep their batches from earlier seeds, so the checks below start at these
    // counts.
    const std::size_t earlierBatches[] = {one.batches().size(), two.batches().size()};
    service->setEndpoints(alternative ? std::vector<AsrEndpoint>{a(), b()} : std::vector<AsrEndpoint>{a()});
    // Does not wait for the handshake, since one of the faults withholds it.
    start(false);
    chunks(spoken);
    auto stopped = wendrake::testing::start(service->stopStreaming());
    if (dropWhileStopping) {
      waitFor([&] { return record->count("stream_stop_requested") == 1; });
      one.abortAll();
      two.abortAll();
    }
    ASSERT_TRUE(runUntil([&] { return *stopped && record->endings() > 0; }, Millis(60'000))) << where << record->dump();
    chunks(50);  // anything late
    // Both may be empty when the dictation ended with its session, but a final and a blocked
    // recovery must not both appear.
    ASSERT_LE(record->finals.size() + record->blocked.size(), 1u) << where << record->dump();
    const auto drained = record->first("capture_drained");
    ASSERT_TRUE(drained) << where;
    // Used as a count of chunks: 12 means chunks 0 to 11, or 38,400 bytes.
    const qint64 frontier = drained->context["final_captured_seq"].get<qint64>();
    for (int i = 0; i < 2; ++i) {
      const peers::TestSpeechService* s = i == 0 ? &one : &two;
      // Chunk 3 must hold bytes 9,600 to 12,799 of the source, whichever endpoint received it and
      // however often it was sent.
      for (const auto& f : s->frames()) ASSERT_EQ(f.pcm, pcm.mid(qsizetype(f.seq) * 3200, 3200)) << where << " seq " << f.seq;
      for (std::size_t k = earlierBatches[i]; k < s->batches().size(); ++k) {
        const peers::SpeechBatchRecord& batch = s->batches()[k];
        ASSERT_EQ(batch.error, "") << where;
        ASSERT_EQ(batch.wav, AsrWireProtocol::wavHeader(std::uint64_t(frontier) * 3200) + pcm.left(qsizetype(frontier) * 3200))
            << where;
      }
    }
    if (!record->finals.empty() && service->session()) {
      ASSERT_TRUE(service->session()->acceptedFinal()) << where;
      // A streaming final that reported its coverage must reach the last captured chunk; batch
      // finals and assumed coverage are exempt.
      if (service->session()->acceptedFinal()->owner == FinalizationOwner::streaming && !service->session()->acceptedFinal()->coverageAssumed) {
        ASSERT_GE(service->session()->acceptedFinal()->recognizedThroughSeq, frontier) << where;
      }
    }
    auto cancelled = wendrake::testing::start(service->cancelStreaming());
    ASSERT_TRUE(waitFor([&] { return *cancelled; })) << where;
    // 44 bytes of WAV header plus the audio, required whatever fault was drawn.
    ASSERT_EQ(savedWav().size(), frontier * 3200 + 44) << where;
    service->dispose();
    service.reset();
    // Runs after the service is gone, so no timer of this seed fires into the next one.
    wendrake::testing::runOutPendingTimers(clock);
  }
}

}  // namespace
}  // namespace wendrake::asr::testing
