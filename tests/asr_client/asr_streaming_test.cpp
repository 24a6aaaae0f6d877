/*
 * Drives the dictation engine against local speech services and checks it from three sides: what
 * the services received, what the engine reported through telemetry and callbacks, and the WAV
 * left at the save path. `one` stands behind endpoint a and `two` behind endpoint b; a test
 * scripts their faults, builds the engine with make(), and then runs capture and stop. Frames are
 * numbered from 0, while the captured count sent with "stop" is one past the last number. A
 * dictation should end in one streaming final, one batch final or one blocked recovery, and the
 * audio has to survive whichever it is.
 */
#include <QFile>

#include "asr_client/src/asr_wire_protocol.h"
#include "asr_client/src/dictation_session.h"
#include "mesh_route/mesh_route_picker.h"
#include "tests/asr_client/asr_engine_fixture.h"

namespace wendrake::asr::testing {
namespace {

using StreamingTest = AsrEngineFixture;
using wendrake::testing::waitFor;

// The range is half-open: range(42, 60) gives 42 to 59, and the result is empty when `from` is not
// below `to`.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

// The plain case without faults. Thirty chunks of 3200 bytes travel as frames 0 to 29, and the
// final that covers them is accepted straight from the stream, with no batch upload.
TEST_F(StreamingTest, ADictationStreamsEveryChunkAndTakesACoveredFinal) {
  make(30);
  service->setEndpoints({a()});
  start();
  EXPECT_EQ(one.controlTypes(), std::vector<QString>{"start"});
  EXPECT_EQ(json::readQString(one.controls()[0].message, "context"), "tmux kubectl");
  chunks(30);
  ASSERT_TRUE(waitFor([&] { return one.frames().size() == 30; })) << record->dump() << one.frames().size();
  EXPECT_EQ(seqsOn(one), range(0, 30));
  for (const auto& f : one.frames()) EXPECT_EQ(f.length, 3200);
  EXPECT_EQ(record->captureActive, 1);
  EXPECT_FALSE(record->partials.empty());
  // Sent bytes include the 16-byte header of each frame, so 30 chunks count as 30 * 3216 = 96,480
  // bytes and not as 96,000.
  EXPECT_EQ(record->bytesSent, 30 * (3200 + 16));
  stop();
  ASSERT_TRUE(runUntil([&] { return !record->finals.empty() && record->done == 1; }));
  EXPECT_EQ(record->finals, std::vector<QString>{"hello from the test speech service"});
  const Json stopMessage = one.controls().back().message;
  EXPECT_EQ(one.controlTypes(), (std::vector<QString>{"start", "stop"}));
  // This is a count and not the last frame number: frames 0 to 29 give 30.
  EXPECT_EQ(json::readInt(stopMessage, "finalCapturedSeq"), 30);
  EXPECT_EQ(json::readInt(stopMessage, "control"), 2);
  EXPECT_EQ(service->finalSource(), "streaming");
  EXPECT_TRUE(service->finalizeMs().has_value());
  EXPECT_EQ(service->chunkBytes(), 3200);
  // The server's "done" after the final ends the dictation; the audio is kept.
  EXPECT_EQ(service->session(), nullptr);
  // The saved file is the 44-byte WAV header plus all the PCM, here 96,044 bytes.
  EXPECT_EQ(savedWav().size(), 30 * 3200 + 44);
  EXPECT_EQ(record->count("final_rejected"), 0);
}

// Instance one acknowledges up to 41 and drops; two resumes from 42 with the same
// numbers; its final is below the frontier, so batch recovery uploads the spool to
// the ranked batch URLs, the failed endpoint last.
TEST_F(StreamingTest, AFailoverResumesAndAnUncoveredFinalEndsInBatchRecovery) {
  // Acknowledging only up to 41 while taking 50 frames leaves frames 42 to 49 delivered but
  // unconfirmed. They must be sent again to the second endpoint, so the two services overlap by
  // eight frames.
  one.script().ackCap = 41;
  one.script().abortAfterFrames = 50;
  // Makes the upload to `one` fail, so recovery has to go on to the next ranked URL.
  one.script().batchStatus = 503;
  two.script().coverage = peers::SpeechScript::Coverage::belowHeld;
  two.script().batchTranscript = QStringLiteral("the batch transcript");
  make(60);
  service->setEndpoints({a(), b()});
  start();
  ASSERT_TRUE(runUntil([&] { return record->count("asr.failover", "resumed") == 1; })) << record->dump();
  // Runs through what is left of the 60 chunks, whatever the failover has used up by now, plus
  // two. With 52 captured this is chunks(10).
  chunks(60 - int(service->capturedChunkCount()) + 2);
  ASSERT_TRUE(waitFor([&] { return !two.frames().empty() && two.frames().back().seq == 59; }));

  // The record of instance one: "start", frames 0..49, acknowledgements up to 41.
  EXPECT_EQ(one.controlTypes(), std::vector<QString>{"start"});
  EXPECT_EQ(seqsOn(one), range(0, 50));
  // Instance two was asked to resume and got every chunk after 41, in order.
  EXPECT_EQ(two.controlTypes(), std::vector<QString>{"resume"});
  EXPECT_EQ(json::readQString(two.controls()[0].message, "sessionId"), service->protocolSnapshot().sessionId);
  const auto resumed = std::find_if(two.sent().begin(), two.sent().end(), [](const auto& m) {
    return json::readQString(m.second, "type") == "resumed";
  });
  ASSERT_NE(resumed, two.sent().end());
  EXPECT_EQ(json::readInt(resumed->second, "ackSeq"), 41);
  EXPECT_EQ(seqsOn(two), range(42, 60));
  // The frame number alone fixes which bytes are expected: frame 42 must carry the 3200 bytes from
  // offset 134,400. A resume that renumbered the chunks or skipped some would fail here.
  for (const auto& f : two.frames()) EXPECT_EQ(f.pcm, pcm.mid(qsizetype(f.seq) * 3200, 3200)) << f.seq;
  EXPECT_EQ(record->last("ws_drop")->context["ep"], "a via direct");

  stop();
  // Waiting for either ending lets a blocked recovery show up in the checks below instead of as a
  // timeout.
  ASSERT_TRUE(runUntil([&] { return !record->finals.empty() || !record->blocked.empty(); }));
  EXPECT_EQ(two.controlTypes(), (std::vector<QString>{"resume", "stop"}));
  const auto rejected = record->first("final_rejected");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->context["rejection"], "uncovered");
  // Coverage is compared as a count, like the captured number. A value of 59 means chunks 0 to 58
  // are recognized, so the last chunk, number 59, is missing and the final is refused.
  EXPECT_EQ(rejected->context["recognized_through_seq"], 59);
  EXPECT_EQ(rejected->context["final_captured_seq"], 60);
  EXPECT_EQ(record->first("batch_recovery_owned")->context["reason"], "uncovered_final");

  // Ranked order with the failed endpoint (b) last: a refuses, b answers.
  std::vector<Json> uploads;
  for (const auto& e : record->named("http_batch_begin")) uploads.push_back(e.context["ep"]);
  EXPECT_EQ(uploads, (std::vector<Json>{"a via direct", "b via direct"}));
  ASSERT_EQ(one.batches().size(), 1u);
  ASSERT_EQ(two.batches().size(), 1u);
  // Rebuilds the expected file from the source PCM, so both uploads are compared byte for byte.
  // The refused service must have been sent the same complete 192,044 bytes as the one that
  // answered.
  const QByteArray wav = AsrWireProtocol::wavHeader(std::uint64_t(pcm.size())) + pcm;
  for (const auto* s : {&one, &two}) {
    EXPECT_EQ(s->batches()[0].error, "");
    EXPECT_EQ(s->batches()[0].wav.size(), 60 * 3200 + 44);
    EXPECT_EQ(s->batches()[0].wav, wav);
    EXPECT_EQ(s->batches()[0].context, "tmux kubectl");
  }
  EXPECT_EQ(record->finals, std::vector<QString>{"the batch transcript"});
  EXPECT_EQ(service->finalSource(), "batch");
  // The accepted final records who produced it, and the refused streaming final stays listed among
  // the rejections, so both remain visible in the session after recovery.
  EXPECT_EQ(service->session()->acceptedFinal()->owner, FinalizationOwner::batch);
  EXPECT_EQ(service->session()->rejections(), std::vector<FinalRejection>{FinalRejection::uncovered});
  EXPECT_EQ(service->session()->transportState(), TransportState::closed);
  EXPECT_TRUE(service->picker().isQuarantined("a"));  // its batch upload failed
  EXPECT_FALSE(service->picker().isQuarantined("b"));  // its batch upload answered
}

// After a resume, chunks that have left the memory window are sent from the file.
TEST_F(StreamingTest, AResumeReplaysChunksOutsideTheMemoryWindowFromTheFile) {
  // Chunks 0 to 10 get acknowledged before the acknowledgements are withheld, which fixes the
  // point from which the resume must replay: chunk 11.
  one.script().ackCap = 10;
  one.script().withholdAcks = false;
  make(220, {.chunkBytes = 3200, .permission = true, .failOnStart = false, .endAfterChunks = {}});
  service->setEndpoints({a(), b()});
  start();
  chunks(12);
  // Acknowledged to 10; the window of 20 holds the rest back while 200 more come.
  one.script().withholdAcks = true;
  chunks(190);
  // Eleven acknowledged frames plus a full window of 20 make 31, so `one` holds frames 0 to 30 and
  // sending stalls there while capture goes on.
  ASSERT_TRUE(waitFor([&] { return one.frames().size() == 31; }));
  one.abortAll();
  ASSERT_TRUE(runUntil([&] { return record->count("asr.failover", "resumed") == 1; })) << record->dump();
  // 202 chunks and more are captured; only the newest 163 are in memory.
  ASSERT_GT(service->capturedChunkCount(), 200);
  // With 202 chunks captured and 163 in memory, the oldest one in memory is number 39. Chunks 11
  // to 30 all lie before it, so the whole first window of the resume has to come from the file.
  chunks(1);
  ASSERT_TRUE(waitFor([&] { return two.frames().size() >= 20; }));
  const std::vector<std::uint64_t> resent = seqsOn(two);
  // Only the first 20 frames are compared, since more may have arrived once the new service
  // acknowledges.
  EXPECT_EQ(std::vector<std::uint64_t>(resent.begin(), resent.begin() + 20), range(11, 31));
  // Each replayed chunk carries its own bytes, read back from the spool file.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(two.frames()[i].pcm, pcm.mid(qsizetype(11 + i) * 3200, 3200)) << i;
}

// The wait is three times the known round trip, held between 2000 and 6000 ms. For 500 ms the
// product 1500 is raised to 2000, 1800 gives 5400, and for 2500 the product 7500 is cut to 6000.
// With no measurement the lower bound applies.
TEST_F(StreamingTest, TheHandshakeWaitsThreeRoundTripsWithinTwoToSixSeconds) {
  struct Row {
    std::optional<int> rtt;
    qint64 expected;
  } rows[] = {{std::nullopt, 2000}, {500, 2000}, {1000, 3000}, {1800, 5400}, {2500, 6000}};
  for (const Row& row : rows) {
    one.script().noStarted = true;
    // A health reply delayed by 60 s cannot arrive within the 8 s limit below, so the round trip
    // in use is the one handed to the picker, or none at all.
    one.script().healthDelay = Millis(60'000);
    make(400);
    service->setEndpoints({a()});
    if (row.rtt) service->picker().recordReachable("a", *row.rtt);
    start(false);
    ASSERT_TRUE(waitFor([&] { return !one.controls().empty(); }));
    const Millis sent = clock.monotonic();
    ASSERT_TRUE(runUntil([&] { return record->count("handshake_stalled") == 1; }, Millis(8000)));
    EXPECT_EQ((record->first("open_failed")->at - sent).count(), row.expected) << row.rtt.value_or(-1);
    // The engine is torn down and its remaining timers are run out before the next row, so that
    // nothing left over from this row fires into the next one's measurements.
    service->dispose();
    service.reset();
    wendrake::testing::runOutPendingTimers(clock);
  }
}

// Four endpoints accept a connection but never answer "start". The limit is on attempts and not on
// endpoints: a, b and c are tried, and d is left alone although it is still available.
TEST_F(StreamingTest, ThreeHandshakeAttemptsAtMostThenBatchRecovery) {
  peers::TestSpeechService three{store};
  peers::TestSpeechService four{store};
  ASSERT_NE(three.listen(), 0);
  ASSERT_NE(four.listen(), 0);
  // Only the streaming handshake is scripted to fail. Batch uploads still work, which is how the
  // dictation can get its one final.
  for (auto* s : {&one, &two, &three, &four}) s->script().noStarted = true;
  make(400);
  service->setEndpoints({a(), b(), endpointOf(three, "c", 3), endpointOf(four, "d", 4)});
  start(false);
  chunks(3);
  stop();
  ASSERT_TRUE(runUntil([&] { return !record->finals.empty() || !record->blocked.empty(); }));
  EXPECT_EQ(record->count("handshake_stalled"), 3);
  // The fourth service must not even see a connection, which proves that the limit takes effect
  // before another attempt is opened.
  EXPECT_EQ(four.connectionCount(), 0);
  EXPECT_EQ(record->first("batch_recovery_owned")->context["reason"], "handshake_failed");
  EXPECT_EQ(record->finals.size(), 1u);
  EXPECT_EQ(service->session()->transportState(), TransportState::closed);
}

// Every service drops the stream after five frames. The drops of a and b are each followed by a
// resume, which uses up both failovers, so the drop of c leaves only batch recovery.
TEST_F(StreamingTest, TwoFailoversAtMostThenBatchRecoveryAfterTheStop) {
  peers::TestSpeechService three{store};
  ASSERT_NE(three.listen(), 0);
  for (auto* s : {&one, &two, &three}) s->script().abortAfterFrames = 5;
  make(400);
  service->setEndpoints({a(), b(), endpointOf(three, "c", 3)});
  start();
  ASSERT_TRUE(runUntil([&] { return record->count("exhausted") == 1; }));
  EXPECT_EQ(record->count("asr.failover", "resumed"), 2);
  EXPECT_EQ(record->first("batch_recovery_owned")->context["reason"], "failover_exhausted");
  // Still capturing: the upload waits for the user's stop, then covers everything.
  chunks(10);
  EXPECT_TRUE(service->isRecording());
  // Recovery already owns the dictation here, but an upload now would miss whatever is still to be
  // spoken. No upload may begin and no blocked recovery may be reported before the stop.
  EXPECT_EQ(record->count("http_batch_begin"), 0);
  EXPECT_TRUE(record->blocked.empty());
  stop();
  ASSERT_TRUE(runUntil([&] { return !record->finals.empty(); }));
  // The total depends on how long the failovers took, so it is read from the engine once the final
  // is in, when capture is over.
  const qint64 captured = service->capturedChunkCount();
  // Which service gets the upload is left open. What counts is that there is exactly one, and the
  // next line finds the service that holds it.
  ASSERT_EQ(three.batches().size() + two.batches().size() + one.batches().size(), 1u);
  const auto& batch = !three.batches().empty() ? three.batches()[0] : !two.batches().empty() ? two.batches()[0] : one.batches()[0];
  EXPECT_EQ(batch.wav.size(), captured * 3200 + 44);
  EXPECT_EQ(record->finals.size(), 1u);
}

TEST_F(StreamingTest, ADropAfterTheStopResumesElsewhereAndSendsTheStopAgain) {
  // A final held back for 600 s cannot arrive before the drop, so the stop is still unanswered
  // when the connection breaks.
  one.script().finalDelay = Millis(600'000);
  make(400);
  service->setEndpoints({a(), b()});
  start();
  chunks(15);
  stop();
  ASSERT_TRUE(waitFor([&] { return one.controlTypes().size() == 2; }));
  EXPECT_EQ(one.controlTypes().back(), "stop");
  one.abortAll();
  ASSERT_TRUE(runUntil([&] { return !record->finals.empty(); })) << record->dump();
  EXPECT_EQ(two.controlTypes(), (std::vector<QString>{"resume", "stop"}));
  EXPECT_EQ(json::readInt(two.controls().back().message, "finalCapturedSeq"), 15);
  // The repeated stop keeps its first id and the same count of 15, so to the new service it is the
  // same request and not a second one.
  EXPECT_EQ(json::readQString(two.controls().back().message, "stopId"),
            json::readQString(one.controls().back().message, "stopId"));
  EXPECT_EQ(record->last("resumed")->context["reissuing_stop"], true);
  EXPECT_EQ(service->finalSource(), "streaming");
}

// An endpoint that opens but never answers "resume" counts as a failover.
TEST_F(StreamingTest, AnUnansweredResumeCountsAsAFailover) {
  // The first service drops after five frames; the second takes the connection and the "resume"
  // but stays silent. Recovery then gives the same reason as when each resume succeeds and drops
  // again.
  one.script().abortAfterFrames = 5;
  two.script().noStarted = true;
  make(400);
  service->setEndpoints({a(), b()});
  start();
  ASSERT_TRUE(runUntil([&] { return record->count("exhausted") == 1; })) << record->dump();
  EXPECT_EQ(record->count("protocol_resume_failed"), 1);
  EXPECT_EQ(two.controlTypes(), std::vector<QString>{"resume"});
  EXPECT_EQ(record->first("batch_recovery_owned")->context["reason"], "failover_exhausted");
}

// The watchdog needs both conditions: 10 s since the first chunk with no partial, and at least 3 s
// of audio. At 32,000 bytes per second, 3 s is the 96,000 bytes checked below.
TEST_F(StreamingTest, TenSecondsWithoutAPartialAfterThreeSecondsOfAudioFailsOver) {
  one.script().silence = true;
  make(400);
  service->setEndpoints({a(), b()});
  start();
  ASSERT_TRUE(runUntil([&] { return record->count("no_partial_timeout") == 1; }, Millis(15'000)));
  const auto timeout = *record->first("no_partial_timeout");
  const auto first = *record->first("first_pcm_chunk");
  EXPECT_EQ((timeout.at - first.at).count(), 10'000);
  EXPECT_GE(timeout.context["buffered_bytes"].get<qint64>(), 96'000);
  ASSERT_TRUE(runUntil([&] { return record->count("asr.failover", "resumed") == 1; })) << record->dump();
  EXPECT_EQ(two.controlTypes(), std::vector<QString>{"resume"});
  ASSERT_TRUE(runUntil([&] { return !record->partials.empty(); }));
  // A partial cancels the watchdog for good.
  chunks(120);
  // 120 chunks of 100 ms are 12 s of audio, longer than the 10 s limit, so a watchdog that was
  // still armed would raise this count to 2.
  EXPECT_EQ(record->count("no_partial_timeout"), 1);
}

TEST_F(StreamingTest, TheDrainBeforeTheStopGivesUpAfterFourSeconds) {
  // With no acknowledgement the send window never moves: 20 of the 40 chunks go out, the rest
  // cannot drain, and the stop has to run into its time limit.
  one.script().withholdAcks = true;
  make(400);
  service->setEndpoints({a()});
  start();
  chunks(40);
  const Millis stoppedAt = clock.monotonic();
  // The stop is started without being awaited, because it stays suspended while it drains.
  // `stopped` turns true when it has finished, and runUntil drives the engine until then.
  auto stopped = wendrake::testing::start(service->stopStreaming());
  ASSERT_TRUE(runUntil([&] { return *stopped; }, Millis(6000)));
  const auto waited = record->first("stop_before_audio_drained");
  ASSERT_TRUE(waited);
  EXPECT_GE(waited->context["waited_ms"].get<qint64>(), 4000);
  // The upper bound leaves 200 ms beyond the 4 s limit for noticing that it has passed.
  EXPECT_LT((waited->at - stoppedAt).count(), 4200);
  EXPECT_EQ(waited->context["sent_chunks"], 20);
  // The stop goes out anyway; the server's final covers only what it holds.
  EXPECT_EQ(one.controlTypes(), (std::vector<QString>{"start", "stop"}));
}

// Four ways in which a streaming stop yields no usable final. Each must lead to batch recovery
// with its own reason and still give the user exactly one text.
TEST_F(StreamingTest, AnExpiredStopAndADoneWithoutAFinalGoToBatchRecovery) {
  struct Row {
    const char* what;
    std::function<void(peers::SpeechScript&)> fault;
    const char* reason;
  } rows[] = {
      {"stopExpired", [](peers::SpeechScript& s) { s.stopExpired = true; }, "stop_result_expired"},
      {"done before the final", [](peers::SpeechScript& s) { s.doneBeforeFinal = true; }, "done_without_covered_final"},
      {"final without coverage", [](peers::SpeechScript& s) { s.coverage = peers::SpeechScript::Coverage::missing; },
       "uncovered_final"},
      {"final never comes", [](peers::SpeechScript& s) { s.finalDelay = Millis(600'000); }, "coverage_deadline"},
  };
  for (const Row& row : rows) {
    // The service object is shared by all rows, so its script is reset before the next fault is
    // set; otherwise the faults would add up.
    one.script() = {};
    row.fault(one.script());
    make(400);
    service->setEndpoints({a()});
    start();
    chunks(10);
    stop();
    ASSERT_TRUE(runUntil([&] { return !record->finals.empty() || !record->blocked.empty(); })) << row.what;
    EXPECT_EQ(record->first("batch_recovery_owned")->context["reason"], row.reason) << row.what;
    // Exactly one final also means that the refused streaming text was never delivered beside the
    // batch text.
    EXPECT_EQ(record->finals.size(), 1u) << row.what;
    EXPECT_EQ(service->finalSource(), "batch") << row.what;
    service->dispose();
    service.reset();
    wendrake::testing::runOutPendingTimers(clock);
  }
}

// A drop while the microphone is stopping, and a "done" while capture runs: the
// dictation still ends in exactly one final (or a blocked recovery) and the audio
// is kept at the save path.
TEST_F(StreamingTest, ADropWhileStoppingAndADoneDuringCaptureAreRecovered) {
  struct Row {
    const char* what;
    bool duringStop;  // else "done" while capturing
    bool alternative;
    const char* source;
  } rows[] = {
      {"drop while stopping, failover", true, true, "streaming"},
      {"drop while stopping, no alternative", true, false, "batch"},
      {"done while capturing, failover", false, true, "streaming"},
      {"done while capturing, no alternative", false, false, "batch"},
  };
  for (const Row& row : rows) {
    one.script() = {};
    two.script() = {};
    // A file left by the previous row could satisfy the size check at the end, so it is removed
    // first.
    QFile::remove(savePath);
    if (!row.duringStop) one.script().doneAfterFrames = 10;
    // The microphone needs 300 ms to end after the stop. That gap is where the drop has to land:
    // stop requested, but the last chunk not yet known.
    make(400, {.chunkBytes = 3200, .permission = true, .failOnStart = false, .endAfterChunks = {}, .endAfterStop = Millis(300)});
    service->setEndpoints(row.alternative ? std::vector<AsrEndpoint>{a(), b()} : std::vector<AsrEndpoint>{a()});
    start();
    chunks(20);
    auto stopped = wendrake::testing::start(service->stopStreaming());
    if (row.duringStop) {
      ASSERT_TRUE(waitFor([&] { return record->count("stream_stop_requested") == 1; })) << row.what;
      one.abortAll();
      ASSERT_TRUE(waitFor([&] { return record->count("ws_disconnect_observed") == 1; })) << row.what;
      EXPECT_EQ(record->count("capture_drained"), 0) << row.what;  // seen before the frontier froze
    }
    ASSERT_TRUE(runUntil([&] { return *stopped && (!record->finals.empty() || !record->blocked.empty()); })) << row.what;
    // Keeps the engine running for a while after the first ending, so that a late second final or
    // a blocked report would be caught by the next check.
    chunks(30);
    EXPECT_EQ(record->finals.size() + record->blocked.size(), 1u) << row.what;
    EXPECT_EQ(service->finalSource(), row.source) << row.what;
    // Cancelling after the ending clears whatever session is left, and it must not remove or
    // shorten the saved audio.
    auto cancelled = wendrake::testing::start(service->cancelStreaming());
    ASSERT_TRUE(waitFor([&] { return *cancelled; })) << row.what;
    const qint64 captured = record->first("capture_drained")->context["final_captured_seq"].get<qint64>();
    EXPECT_EQ(savedWav().size(), captured * 3200 + 44) << row.what;
    EXPECT_EQ(service->session(), nullptr) << row.what;
    service->dispose();
    service.reset();
    wendrake::testing::runOutPendingTimers(clock);
  }
}

// The control version the server states is repeated in "stop"; under version 1 a
// final without coverage is taken on trust. A text that is not JSON changes nothing.
TEST_F(StreamingTest, TheServersControlVersionDecidesHowAFinalIsJudged) {
  // The stop uses the lower of the server's version and the client's 2: a stated 5 becomes 2. A
  // server that states none is treated as version 1. In the third row, version 2 with no coverage
  // refuses the streaming final, so the text comes from the batch.
  struct Row {
    std::optional<int> control;
    peers::SpeechScript::Coverage coverage;
    int stopControl;
    const char* source;
    bool assumed;
  } rows[] = {
      {1, peers::SpeechScript::Coverage::missing, 1, "streaming", true},
      {std::nullopt, peers::SpeechScript::Coverage::missing, 1, "streaming", true},
      {5, peers::SpeechScript::Coverage::missing, 2, "batch", false},
      {2, peers::SpeechScript::Coverage::held, 2, "streaming", false},
  };
  for (const Row& row : rows) {
    one.script() = {};
    one.script().startedControl = row.control;
    one.script().coverage = row.coverage;
    one.script().nonJsonAfterStarted = true;
    make(400);
    service->setEndpoints({a()});
    start();
    chunks(8);
    stop();
    ASSERT_TRUE(runUntil([&] { return !record->finals.empty(); })) << row.control.value_or(-1);
    EXPECT_EQ(json::readInt(one.controls().back().message, "control"), row.stopControl);
    EXPECT_EQ(service->finalSource(), row.source);
    // The batch final is reported through the same event, with `coverage_assumed` false. It is
    // true only where a version 1 final was accepted without coverage.
    EXPECT_EQ(record->first("final_accepted")->context["coverage_assumed"], row.assumed);
    // Testing for a multiple of 8 works whether or not frames of earlier rows are still recorded:
    // 8, 16, 24 and 32 all pass.
    EXPECT_EQ(one.frames().size() % 8, 0u);  // every chunk went out despite the stray text
    service->dispose();
    service.reset();
    wendrake::testing::runOutPendingTimers(clock);
  }
}

// Large chunks reach the ceiling in few steps: 52 * 320,000 = 16,640,000 bytes stay under
// 16,777,216, and a 53rd would make 16,960,000. The source holds 54 chunks, so it is the ceiling
// and not the end of the input that stops the capture.
TEST_F(StreamingTest, TheSpoolCeilingStopsTheDictationAndRefusesTheNextChunk) {
  make(54, {.chunkBytes = 320'000, .permission = true, .failOnStart = false, .endAfterChunks = {}});
  start(false);
  // Each chunk is 10 s of audio, so the 53rd comes after about 530 s; the limit of 700 s leaves
  // room for that.
  ASSERT_TRUE(runUntil([&] { return !record->blocked.empty(); }, Millis(700'000)));
  EXPECT_EQ(record->count("spool_ceiling_reached"), 1);
  EXPECT_FALSE(service->isRecording());
  // No endpoint was set, so the spool cannot be uploaded and the recovery ends blocked, with the
  // audio kept in the file.
  EXPECT_EQ(record->blocked, std::vector<QString>{"spool_rejected"});
  EXPECT_EQ(record->first("batch_recovery_owned")->context["reason"], "spool_rejected");
  // 52 chunks fit under 16 MiB; the 53rd is refused and ends the capture.
  EXPECT_EQ(service->bufferedBytes(), 52 * 320'000);
  EXPECT_EQ(savedWav().size(), 52 * 320'000 + 44);
  EXPECT_EQ(record->first("capture_drained")->context["spool_rejected"], true);
}

// Missing endpoints must not cost the user any audio: capture runs, the chunks are counted and the
// file is written, though nothing can be sent. The refused second start must leave the first
// dictation as it was.
TEST_F(StreamingTest, ASecondStartIsRefusedAndNoEndpointStillCaptures) {
  make(400);
  start(false);
  auto again = wendrake::testing::start(service->startStreaming(std::nullopt, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return again->has_value(); }));
  // `again` points to an optional that is filled when the call completes. The first star reaches
  // the optional and the second the bool inside it, so has_value() must be awaited before this.
  EXPECT_FALSE(**again);
  EXPECT_EQ(record->last("stream_start_rejected")->context["reason"], "already_recording");
  EXPECT_EQ(record->count("no_endpoints"), 1);
  chunks(10);
  EXPECT_EQ(service->capturedChunkCount(), 10);
  EXPECT_EQ(service->session()->transportState(), TransportState::unavailable);
  stop();
  // 5 s without a partial, plus 3 s with no ready protocol session.
  const Millis stoppedAt = clock.monotonic();
  ASSERT_TRUE(runUntil([&] { return record->count("coverage_deadline_expired") == 1; }));
  EXPECT_EQ((record->first("coverage_deadline_expired")->at - stoppedAt).count(), 8000);
  ASSERT_TRUE(runUntil([&] { return !record->blocked.empty(); }));
  EXPECT_EQ(record->blocked, std::vector<QString>{"coverage_deadline"});
  EXPECT_EQ(record->last("recovery_blocked")->context["rejection"], "empty");
  // The blocked recovery still leaves a complete file of 32,044 bytes.
  EXPECT_EQ(savedWav().size(), 10 * 3200 + 44);
}

}  // namespace
}  // namespace wendrake::asr::testing
