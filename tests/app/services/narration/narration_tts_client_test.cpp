// The synthesis client against the test speech services and the test hub's route
// manifest, on a fake clock: ranking, failover on stalls, the sample rate, the
// prewarmed ranking, the cache, and one rate per narration.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/services/narration/narration_audio_cache.h"
#include "app/services/narration/narration_tts_client.h"
#include "app/services/narration/tts_http_stream.h"
#include "mesh_route/mesh_route_picker.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/hub_narration.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_speech_service.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// What the two client callbacks received. One entry goes into starts per start callback, so
// comparing it with a one-element list checks both the rate and that playback was started exactly
// once.
struct Heard {
  std::vector<int> starts;
  QByteArray pcm;
  int chunks = 0;
};

class NarrationTtsClientTest : public ::testing::Test {
 protected:
  // The peers listen first and the manifest is built from a and b afterwards. The client gets an
  // empty endpoint list, so what it can synthesise with comes from that manifest.
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    ASSERT_NE(a.listen(), 0);
    ASSERT_NE(b.listen(), 0);
    // b answers its probe later, so a ranks first.
    b.script().healthDelay = Millis(300);
    useTargets({&a, &b});
    client = std::make_unique<NarrationTtsClient>(
        std::vector<TtsEndpoint>{},
        std::make_unique<NarrationAudioCache>(kNarrationCacheLimitBytes, testing::freshFolder(QStringLiteral("tts"))));
  }
  // The client goes first, then the timers still pending on the fake clock are run out while the
  // peers they may concern are still alive.
  void TearDown() override {
    client.reset();
    (void)testing::runOutPendingTimers(clock);
  }

  // Replaces the whole manifest the hub serves. Rankings the client already holds stay as they
  // are; the change shows at its next manifest request.
  void useTargets(const std::vector<const peers::TestSpeechService*>& services) {
    routes.state().manifest = Json{{"tts_targets", peers::HubNarration::ttsTargetsFor(services)}};
  }

  NarrationTtsClient::StartCallback onStart() {
    return [this](int rate) -> QCoro::Task<void> {
      heard.starts.push_back(rate);
      co_return;
    };
  }
  NarrationTtsClient::ChunkCallback onChunk() {
    return [this](QByteArray pcm) -> QCoro::Task<void> {
      heard.pcm += pcm;
      ++heard.chunks;
      co_return;
    };
  }

  // Lets real I/O run for a moment between steps of the fake clock, until `done`:
  // the clock never runs ahead of loopback answers that are on their way.
  bool run(const std::function<bool()>& done, Millis step = Millis(50), int limitMs = 30'000) {
    // The limit is measured in real time, not on the fake clock, so a condition that cannot come
    // true still ends the loop.
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(testing::scaledMs(limitMs))) {
      // Each round gives real sockets about 10 ms, then moves the fake clock one step. At the
      // default 50 ms step fake time runs about five times as fast as real time, and at 250 ms
      // about twenty-five times. Advancing by zero leaves the time unchanged while waiting.
      if (waitFor([&] {
            clock.advance(Millis(0));
            return done();
          }, 10)) {
        return true;
      }
      clock.advance(step);
    }
    // The last step of the clock may have met the condition just as the limit ran out, so it is
    // asked once more.
    return done();
  }

  // The language is padded with spaces on purpose: the request that reaches the service is
  // expected to carry plain "en".
  QCoro::Task<bool> oneShot(QString text) {
    return client->synthesizeStreaming(hub.httpBase(), QStringLiteral(" en "), onChunk(), onStart(), std::move(text),
                                       QStringLiteral("tok"), QStringLiteral("voice-1"));
  }

  // The stream is shared with the test, which can start the narration first and add sentences
  // afterwards. The tests close it, and then wait for the result.
  QCoro::Task<bool> narrate(std::shared_ptr<NarrationSentenceStream> sentences) {
    return client->synthesizeSentenceStream(hub.httpBase(), std::nullopt, onChunk(), onStart(), std::move(sentences),
                                            QStringLiteral("tok"), QStringLiteral("voice-1"));
  }

  // Members are destroyed in reverse order, so the clock outlives everything here. The hub has to
  // come before routes, which is built on it.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubSpeechRoutes routes{hub};
  peers::TestSpeechService a;
  peers::TestSpeechService b;
  std::unique_ptr<NarrationTtsClient> client;
  Heard heard;
};

TEST_F(NarrationTtsClientTest, OneShotStreamsFromTheBestEndpointWithoutAToken) {
  a.script().ttsSampleRateHeader = QByteArray();  // no header: 24000
  a.script().ttsSampleRate = 16000;
  auto done = start(oneShot(QStringLiteral("hello there")));
  ASSERT_TRUE(run([&] { return done->has_value(); }));
  EXPECT_TRUE(**done);
  EXPECT_EQ(heard.starts, std::vector<int>{24000});
  // The service made its tone at 16000 but sent no rate, so the client announces 24000 and passes
  // the bytes on unconverted. Comparing with the 16000 tone shows they were not resampled.
  EXPECT_EQ(heard.pcm, peers::toneForText(QStringLiteral("hello there"), 16000));
  ASSERT_EQ(a.syntheses().size(), 1u);
  EXPECT_TRUE(b.syntheses().empty());
  const peers::SpeechSynthesisRecord& r = a.syntheses().front();
  EXPECT_EQ(r.text, QStringLiteral("hello there"));
  EXPECT_EQ(r.voiceId, QStringLiteral("voice-1"));
  EXPECT_EQ(r.language, QStringLiteral("en"));
  EXPECT_TRUE(r.contentType.startsWith("application/json"));
  // The bearer belongs to the hub: it is on the manifest request below but not on the request to
  // the speech service.
  EXPECT_FALSE(r.hadAuthorization);
  // The manifest request carried the bearer.
  ASSERT_FALSE(hub.requestsTo(QStringLiteral("/v1/speech/routes")).empty());
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).front().header("authorization"), "Bearer tok");
}

TEST_F(NarrationTtsClientTest, ARateHeaderThatIsNotANumberGives24000) {
  // The header is present but cannot be parsed, which ends in the same fallback rate as having no
  // header.
  a.script().ttsSampleRateHeader = QByteArray("fast");
  auto done = start(oneShot(QStringLiteral("x")));
  ASSERT_TRUE(run([&] { return done->has_value(); }));
  EXPECT_EQ(heard.starts, std::vector<int>{24000});
}

TEST_F(NarrationTtsClientTest, AFirstAudioStallFailsOverToTheSecondEndpoint) {
  // With the 250 ms steps below, these 25 s pass in about 100 rounds, roughly one real second.
  a.script().ttsFirstAudioDelay = Millis(25'000);
  auto done = start(oneShot(QStringLiteral("stalled")));
  ASSERT_TRUE(run([&] { return done->has_value(); }, Millis(250)));
  EXPECT_TRUE(**done);
  EXPECT_EQ(a.syntheses().size(), 1u);
  EXPECT_EQ(b.syntheses().size(), 1u);
  // Two endpoints were asked, yet playback started once: the stalled one had delivered nothing, so
  // the switch cannot be heard.
  EXPECT_EQ(heard.starts.size(), 1u);
  EXPECT_FALSE(client->picker().isQuarantined(QStringLiteral("test-tts-1:direct")));  // a cooldown only
}

TEST_F(NarrationTtsClientTest, AnInterChunkStallAfterAudioIsAPathFailure) {
  // Small chunks make sure the phrase is split. At two bytes a sample, 200 bytes are 100 samples,
  // so most of the phrase is still missing when the pause begins.
  a.script().ttsChunkBytes = 200;
  a.script().ttsPauseAfterFirst = Millis(11'000);
  auto done = start(oneShot(QStringLiteral("a longer phrase that needs several chunks")));
  // Small clock steps until the first audio is in, so a slow loopback answer is not
  // taken for a first-audio stall; then on through the long pause.
  ASSERT_TRUE(run([&] { return heard.chunks >= 1 || done->has_value(); }));
  ASSERT_TRUE(run([&] { return done->has_value(); }, Millis(250)));
  EXPECT_TRUE(**done);  // audio already played is not taken back
  // What follows the pause is dropped, and b is not asked, since a second attempt would begin the
  // phrase again after part of it was heard.
  EXPECT_EQ(heard.chunks, 1);
  EXPECT_TRUE(b.syntheses().empty());
  // This is the contrast with a stall before the first audio: here the direct path itself is
  // quarantined, not just put on cooldown.
  EXPECT_TRUE(client->picker().isQuarantined(QStringLiteral("test-tts-1:direct")));
}

TEST_F(NarrationTtsClientTest, APrewarmedRankingServesOnceAndOnlyWhileFresh) {
  client->prewarm(hub.httpBase(), QStringLiteral("tok"));
  // This sees b's probe arrive, not its answer, which is 300 ms late on the fake clock. The idle
  // run after it covers about 1500 ms of fake time, enough for the ranking to finish and far less
  // than the 31 s used below to make one stale.
  ASSERT_TRUE(run([&] { return b.healthRequests() == 1; }));
  (void)run([] { return false; }, Millis(50), 300);
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).size(), 1u);
  auto fresh = start(oneShot(QStringLiteral("one")));
  ASSERT_TRUE(run([&] { return fresh->has_value(); }));
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).size(), 1u);  // taken, not fetched

  client->prewarm(hub.httpBase(), QStringLiteral("tok"));
  ASSERT_TRUE(run([&] { return b.healthRequests() == 2; }));
  clock.advance(Millis(31'000));
  // Changed after the second prewarm, so the two rankings can be told apart: the old one would
  // send the phrase to a, the new one can only send it to b.
  useTargets({&b});  // only a fresh ranking knows this
  auto stale = start(oneShot(QStringLiteral("two")));
  ASSERT_TRUE(run([&] { return stale->has_value(); }));
  // The count is one for the first prewarm, none for the first phrase, one for the second prewarm
  // and one for the stale phrase, which had to fetch again.
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).size(), 3u);
  EXPECT_EQ(b.syntheses().size(), 1u);
}

TEST_F(NarrationTtsClientTest, WithoutSynthesisTargetsOnlyCachedPhrasesPlay) {
  // The manifest is valid but has no synthesis targets, so neither way of speaking has an endpoint
  // to ask.
  routes.state().manifest = Json{{"asr_targets", Json::array()}};
  auto sentences = std::make_shared<NarrationSentenceStream>();
  auto done = start(narrate(sentences));
  sentences->add(QStringLiteral("nothing cached here"));
  sentences->close();
  ASSERT_TRUE(run([&] { return done->has_value(); }));
  EXPECT_FALSE(**done);
  EXPECT_TRUE(heard.starts.empty());
  auto oneShotDone = start(oneShot(QStringLiteral("x")));
  ASSERT_TRUE(run([&] { return oneShotDone->has_value(); }));
  EXPECT_FALSE(**oneShotDone);

  // The entry is keyed by the phrase without outer spaces and by the voice. The sentence added
  // below has spaces around it and must still find it.
  client->cache().put(QStringLiteral("cached phrase"), QStringLiteral("voice-1"), 24000, QByteArray(480, 'c'));
  auto cachedSentences = std::make_shared<NarrationSentenceStream>();
  auto cached = start(narrate(cachedSentences));
  cachedSentences->add(QStringLiteral(" cached phrase "));
  cachedSentences->close();
  ASSERT_TRUE(run([&] { return cached->has_value(); }));
  EXPECT_TRUE(**cached);
  EXPECT_EQ(heard.pcm, QByteArray(480, 'c'));
  EXPECT_TRUE(a.syntheses().empty());
}

TEST_F(NarrationTtsClientTest, APhraseAtAnotherRateIsConvertedToTheFirstRate) {
  // The first phrase comes from the cache at 24000; the service answers the second at 22050.
  const QString first = QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8");
  // 4800 bytes are 2400 samples, or 100 ms at 24000. Coming first, this phrase fixes the rate for
  // the whole narration.
  client->cache().put(first, QStringLiteral("voice-1"), 24000, QByteArray(4800, 'f'));
  a.script().ttsSampleRate = 22050;
  auto sentences = std::make_shared<NarrationSentenceStream>();
  auto done = start(narrate(sentences));
  sentences->add(first);
  sentences->add(QStringLiteral("and the second phrase"));
  sentences->close();
  ASSERT_TRUE(run([&] { return done->has_value(); }));
  ASSERT_TRUE(**done);
  EXPECT_EQ(heard.starts, std::vector<int>{24000});
  ASSERT_EQ(a.syntheses().size(), 1u);
  const qsizetype second = peers::toneForText(QStringLiteral("and the second phrase"), 22050).size() / 2;
  // The sample count is scaled by the ratio of the rates: 2205 samples at 22050 would become 2400
  // at 24000. Halving the bytes before and doubling after keeps whole 16-bit samples.
  const qsizetype expected = qsizetype(std::llround(double(second) * 24000 / 22050));
  EXPECT_EQ(heard.pcm.size(), 4800 + expected * 2);
  // The collected phrase was cached as synthesised, at its own rate.
  const auto cachedSecond = client->cache().get(QStringLiteral("and the second phrase"), QStringLiteral("voice-1"));
  ASSERT_TRUE(cachedSecond);
  EXPECT_EQ(cachedSecond->sampleRate, 22050);
}

}  // namespace
}  // namespace wendrake
