/*
 * Gives the engine tests a service wired to a WAV-backed recorder, two speech services and an
 * event record. A test calls make first, may set endpoints, then starts a dictation and moves time
 * with chunks or runUntil. Fake time advances only when told to, while socket traffic needs the
 * real event loop, so the helpers alternate between the two.
 */
#pragma once
// An engine over a file recorder and test speech services on loopback, on a fake
// clock: one chunk of 3,200 bytes every 100 ms.

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "asr_client/asr_client.h"
#include "asr_client/src/ports/file_audio_recorder.h"
#include "runtime/clock/fake_clock.h"
#include "tests/asr_client/asr_test_support.h"
#include "tests/peers/test_speech_service.h"
#include "tests/support/test_support.h"

namespace wendrake::asr::testing {

class AsrEngineFixture : public ::testing::Test {
 protected:
  static constexpr Millis kChunk{100};

  FakeClock clock;
  // Shared by both speech services, so a session opened on one is known to the other. Declared
  // before them because they take it when constructed.
  std::shared_ptr<peers::SpeechSessionStore> store = std::make_shared<peers::SpeechSessionStore>();
  peers::TestSpeechService one{store};
  peers::TestSpeechService two{store};
  QString spoolParent = wendrake::testing::freshFolder(QStringLiteral("spool"));
  QString savePath = wendrake::testing::freshFolder(QStringLiteral("saved")) + QStringLiteral("/dictation.wav");
  QByteArray pcm;
  std::unique_ptr<AsrService> service;
  // Not owned: the service holds the recorder, so this is valid only as long as that service
  // lives.
  FileAudioRecorder* recorder = nullptr;
  std::unique_ptr<EngineRecord> record;

  void SetUp() override {
    // A port of 0 means the service could not listen.
    ASSERT_NE(one.listen(), 0);
    ASSERT_NE(two.listen(), 0);
  }

  void TearDown() override {
    // Disposed and destroyed before the timers run out, while the clock and the speech services
    // still exist.
    if (service) service->dispose();
    service.reset();
    wendrake::testing::runOutPendingTimers(clock);
  }

  // Builds a new service and record around `chunks` chunks of numbered audio. It may be called
  // again within a test, which replaces both.
  void make(int chunks, FileAudioRecorder::Options options = {}, std::shared_ptr<ConnectivityPort> connectivity = {}) {
    pcm = numberedPcm(chunks, options.chunkBytes);
    auto file = std::make_unique<FileAudioRecorder>(writeSpeechWav(QStringLiteral("speech.wav"), pcm), options);
    // Taken before the recorder is moved into the options.
    recorder = file.get();
    AsrServiceOptions o;
    o.recorder = std::move(file);
    o.connectivity = std::move(connectivity);
    o.spoolParent = spoolParent;
    service = std::make_unique<AsrService>(std::move(o));
    record = std::make_unique<EngineRecord>(*service);
  }

  AsrEndpoint a() const { return endpointOf(one, QStringLiteral("a"), 1); }
  AsrEndpoint b() const { return endpointOf(two, QStringLiteral("b"), 2); }

  // Starts a dictation and, when `ready`, waits for its handshake.
  void start(bool ready = true) {
    auto started = wendrake::testing::start(service->startStreaming(QStringLiteral("tmux kubectl"), savePath));
    // The holder is empty until the coroutine finishes; the second dereference below reads the
    // value it returned.
    ASSERT_TRUE(wendrake::testing::waitFor([&] { return started->has_value(); }));
    ASSERT_TRUE(**started);
    if (ready) {
      ASSERT_TRUE(wendrake::testing::waitFor([&] { return service->protocolSnapshot().protocolReady; }))
          << record->dump();
    }
  }

  // Lets `n` chunk periods of fake time pass, with the loopback I/O between them.
  void chunks(int n) {
    // Goes chunk by chunk, because one large advance would give the sockets no turn between
    // frames.
    for (int i = 0; i < n; ++i) {
      clock.advance(kChunk);
      wendrake::testing::pumpEvents(1);
    }
  }

  void stop() {
    auto stopped = wendrake::testing::start(service->stopStreaming());
    ASSERT_TRUE(wendrake::testing::waitFor([&] { return *stopped; }));
  }

  // Runs fake time in chunk steps until `done` holds or `limit` passes.
  bool runUntil(const std::function<bool()>& done, Millis limit = Millis(30'000)) {
    // Tests the condition before each step and once more at the end. With the default limit it
    // takes 301 steps, or 30,100 ms of fake time.
    for (Millis spent{0}; spent <= limit; spent += kChunk) {
      if (done()) return true;
      chunks(1);
    }
    return done();
  }

  // Sequence numbers in order of arrival, with resent frames listed again.
  std::vector<std::uint64_t> seqsOn(const peers::TestSpeechService& s) const {
    std::vector<std::uint64_t> out;
    for (const peers::SpeechFrameRecord& f : s.frames()) out.push_back(f.seq);
    return out;
  }

  QByteArray savedWav() const {
    QFile file(savePath);
    // A missing file reads as empty, so comparisons with a real recording fail.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

}  // namespace wendrake::asr::testing
