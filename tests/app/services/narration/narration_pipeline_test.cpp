// Narration end to end: the test hub writes it, the test speech service speaks it,
// a recording channel plays it; on a fake clock.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "app/providers/narration_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/services/narration/narration_notifier.h"
#include "app/services/narration/narration_player.h"
#include "app/services/narration/narration_tts_client.h"
#include "mesh_route/mesh_route_picker.h"
#include "runtime/channels/messenger.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_narration.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_speech_service.h"

namespace wendrake {
namespace {

using testing::start;

// Phase, error, transcript and remembered targets are all looked up by this string. Its connection
// and pane agree with connectionId and ref in paneArgs().
const QString kTarget = QStringLiteral("pane:conn-1/%1");

// Joins the whole path: narration scripts what the hub writes, voice publishes the manifest that
// leads to speech, and audio records the calls that reach the player through messenger. Tests
// drive it through notifier() and read the outcome from state() and from these peers.
class NarrationPipelineTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    // The service listens before the manifest is built from it, and manifest and replies are both
    // in place before the connection is made.
    ASSERT_NE(speech.listen(), 0);
    voice.state().manifest = Json{{"tts_targets", peers::HubNarration::ttsTargetsFor({&speech})}};
    peers::installRequestReplies(hub, {.runRoutine = peers::routineRepliesById(narration.routines())});
    // The overrides send player calls to the recording channel and give the phrase cache a fresh
    // folder, so audio kept from elsewhere cannot lower the synthesis counts.
    connectSignedIn({
        overrideWithValue(platformChannelsProvider, PlatformChannels{&messenger, nullptr}),
        overrideWithValue(narrationCacheFolderProvider,
                          std::optional<QString>(testing::freshFolder(QStringLiteral("narration-pipeline")))),
    });
  }
  void TearDown() override {
    // The container goes first, so the providers are gone before the remaining timers run out.
    container.reset();
    (void)testing::runOutPendingTimers(clock);
  }

  NarrationNotifier& notifier() { return container->read(narrationProvider); }
  const NarrationState& state() { return container->state(narrationProvider); }

  // The fingerprint stands for what the pane shows: the same value lets a narration be replayed
  // from memory, another value sends it to the hub again.
  NarrationSpeakArgs paneArgs(const QString& fingerprint = QStringLiteral("shell prompt")) {
    NarrationSpeakArgs a;
    a.connectionId = QStringLiteral("conn-1");
    a.node = QStringLiteral("atlas");
    a.packId = QStringLiteral("pack-demo");
    a.target = kTarget;
    a.ref = QStringLiteral("%1");
    a.language = QStringLiteral("en");
    a.fingerprint = fingerprint;
    return a;
  }

  // Order matters here: audio is built on messenger, so messenger has to be constructed before it
  // and destroyed after it.
  Messenger messenger;
  RecordingNarrationAudio audio{messenger};
  peers::TestSpeechService speech;
  peers::HubSpeechRoutes voice{hub};
  peers::HubNarration narration{hub};
};

TEST_F(NarrationPipelineTest, APaneIsWrittenByTheHubSpokenAndPlayedInOrderThenReplayedFromMemory) {
  auto spoken = start(notifier().speak(paneArgs()));
  // The outcome has two layers: has_value() says that speak() has finished, and the inner bool is
  // its answer.
  ASSERT_TRUE(settle([&] { return spoken->has_value(); }, 15'000));
  EXPECT_TRUE(**spoken);
  ASSERT_EQ(narration.speakInputs().size(), 1u);
  const Json& input = narration.speakInputs().front();
  // The whole input is compared, so neither the target nor the fingerprint may be sent to the hub.
  EXPECT_EQ(input, Json::parse(R"({"packId":"pack-demo","node":"atlas","connectionId":"conn-1","ref":"%1","language":"en"})"));
  // start, feed..., end; the narration stays speaking until the player says it is done.
  const std::vector<QString> methods = audio.methods();
  ASSERT_GE(methods.size(), 4u);
  // The channel is stopped before the first start, so the search below looks for "start" instead
  // of expecting it at index 0.
  EXPECT_EQ(methods[0], QStringLiteral("stop"));
  const auto first = std::find(methods.begin(), methods.end(), QStringLiteral("start"));
  ASSERT_NE(first, methods.end());
  EXPECT_EQ(audio.calls()[std::size_t(first - methods.begin())].sampleRate, 24000);
  EXPECT_EQ(methods.back(), QStringLiteral("end"));
  // Runs from just after "start" to just before the last call, which was checked to be "end";
  // everything between must be audio.
  for (auto it = first + 1; it + 1 != methods.end(); ++it) EXPECT_EQ(*it, QStringLiteral("feed"));
  EXPECT_FALSE(audio.utterance().isEmpty());
  // speak() has already returned true here, yet the phase stays speaking. Only the player's
  // completion below brings it to idle and clears the active target.
  EXPECT_EQ(state().phaseFor(kTarget), NarrationPhase::speaking);
  EXPECT_EQ(state().transcriptFor(kTarget), QStringLiteral("The demo pane shows a shell. Nothing is running in it."));
  audio.complete();
  ASSERT_TRUE(settle([&] { return state().phaseFor(kTarget) == NarrationPhase::idle; }));
  EXPECT_FALSE(state().activeTarget);
  EXPECT_EQ(notifier().rememberedTargets(), QStringList{kTarget});

  // Unchanged content: from memory, without the hub; the phrases come from the cache.
  const std::size_t synthesised = speech.syntheses().size();
  auto again = start(notifier().speak(paneArgs()));
  ASSERT_TRUE(settle([&] { return again->has_value(); }, 15'000));
  EXPECT_TRUE(**again);
  EXPECT_EQ(narration.speakInputs().size(), 1u);
  EXPECT_EQ(speech.syntheses().size(), synthesised);
  // Changed content asks the hub again.
  auto changed = start(notifier().speak(paneArgs(QStringLiteral("another screen"))));
  ASSERT_TRUE(settle([&] { return changed->has_value(); }, 15'000));
  EXPECT_EQ(narration.speakInputs().size(), 2u);
}

TEST_F(NarrationPipelineTest, APlayerThatCannotStartFailsTheTargetForEightSecondsAndSparesTheEndpoint) {
  // The text given here comes back through the channel as the reason, and must reach both the
  // target's own error and lastError.
  audio.failStartWith(QStringLiteral("No audio output device"));
  auto spoken = start(notifier().speak(paneArgs()));
  ASSERT_TRUE(settle([&] { return spoken->has_value(); }, 15'000));
  EXPECT_FALSE(**spoken);
  EXPECT_EQ(state().phaseFor(kTarget), NarrationPhase::error);
  EXPECT_EQ(state().errorFor(kTarget), QStringLiteral("No audio output device"));
  EXPECT_EQ(state().lastError, QStringLiteral("No audio output device"));
  EXPECT_FALSE(state().activeTarget);
  // The fault is in local playback, so the speech endpoint must not pay for it: it is not
  // quarantined, and the round-trip time measured while using it is kept.
  EXPECT_FALSE(notifier().tts().picker().isQuarantined(QStringLiteral("test-tts-1:direct")));
  EXPECT_TRUE(notifier().tts().picker().rttMs(QStringLiteral("test-tts-1:direct")).has_value());
  // 8.1 s is just past the 8 s for which a failure is shown; phase and error then clear together.
  advance(Millis(8'100), Millis(500));
  EXPECT_EQ(state().phaseFor(kTarget), NarrationPhase::idle);
  EXPECT_FALSE(state().errorFor(kTarget));
}

TEST_F(NarrationPipelineTest, NoReplyIsRetriedOnceAfterThirtySecondsAndThenFails) {
  // The hub receives the request but sends no beginning, no sentences and no result, so only the
  // timeout can end the attempt.
  narration.script().begin = false;
  narration.script().sentences.clear();
  narration.script().withholdResult = true;
  auto spoken = start(notifier().speak(paneArgs()));
  ASSERT_TRUE(settle([&] { return narration.speakInputs().size() == 1; }));
  EXPECT_EQ(state().phaseFor(kTarget), NarrationPhase::requesting);
  // 30 s of silence ends the first attempt and 400 ms more is still inside the 700 ms pause. The
  // next 600 ms bring the clock to 31.0 s, past the retry due at 30.7 s.
  advance(Millis(30'000), Millis(500));
  advance(Millis(400), Millis(100));
  EXPECT_EQ(narration.speakInputs().size(), 1u);  // the retry waits 700 ms
  advance(Millis(600), Millis(100));
  ASSERT_TRUE(settle([&] { return narration.speakInputs().size() == 2; }));
  // Covers the second wait of 30 s; after it the narration fails with a message instead of going
  // on waiting.
  advance(Millis(30'500), Millis(500));
  ASSERT_TRUE(settle([&] { return spoken->has_value(); }));
  EXPECT_FALSE(**spoken);
  EXPECT_EQ(state().errorFor(kTarget), QStringLiteral("narration failed to start"));
}

TEST_F(NarrationPipelineTest, AnUnavailableNarrationKeepsTheHubsNoticeAndIsNotRemembered) {
  narration.script().unavailable = true;
  narration.script().resultText = QStringLiteral("  This pane has nothing to read.  ");
  auto spoken = start(notifier().speak(paneArgs()));
  ASSERT_TRUE(settle([&] { return spoken->has_value(); }, 15'000));
  // An unavailable narration still counts as a successful speak(). What sets it apart is the
  // trimmed notice and that the target is not remembered.
  EXPECT_TRUE(**spoken);
  EXPECT_EQ(notifier().unavailableNotice(), QStringLiteral("This pane has nothing to read."));
  EXPECT_TRUE(notifier().rememberedTargets().isEmpty());
}

TEST_F(NarrationPipelineTest, WithoutTextOrReferenceNothingIsAsked) {
  NarrationSpeakArgs a = paneArgs();
  // paneArgs() sets no text, so without the reference there is nothing to narrate. The answer is
  // false and the state stays at its defaults, with no error recorded.
  a.ref.reset();
  auto spoken = start(notifier().speak(a));
  ASSERT_TRUE(settle([&] { return spoken->has_value(); }));
  EXPECT_FALSE(**spoken);
  EXPECT_TRUE(narration.speakInputs().empty());
  EXPECT_EQ(state(), NarrationState{});
}

TEST_F(NarrationPipelineTest, TheVoicePacksAreTheHubsInOrder) {
  // The entry with an empty id is dropped, and the rest keep the hub's order: b before a, not
  // sorted.
  narration.script().packs = {{QStringLiteral("b"), QStringLiteral("Bee")}, {QString(), QStringLiteral("none")},
                              {QStringLiteral("a"), QStringLiteral("Ay")}};
  auto packs = start(notifier().listPacks());
  ASSERT_TRUE(settle([&] { return packs->has_value(); }));
  EXPECT_EQ(**packs, (std::vector<VoicePackOption>{{QStringLiteral("b"), QStringLiteral("Bee")},
                                                   {QStringLiteral("a"), QStringLiteral("Ay")}}));
}

// Random schedules of narrations of two panes, stops, player completions, players
// that cannot start and clock steps. After each step: the active narration is never
// in the phase error nor listed as failed, every failure goes 8 s after it came, and the channel never gets
// audio outside an utterance (a "feed" after a "stop" without a new "start").
TEST_F(NarrationPipelineTest, ModelOfRandomSchedules) {
  for (quint32 seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    // Keeps each outcome so that the end of the schedule can check that every speak() finished,
    // including those overtaken by a later call or a stop.
    std::vector<testing::Outcome<bool>> pending;
    for (int step = 0; step < 10; ++step) {
      const QString pane = rng.bounded(2) ? QStringLiteral("%1") : QStringLiteral("%2");
      switch (rng.bounded(5)) {
        case 0:
        case 1: {
          // Three screens on two panes give few enough combinations that a schedule can meet both
          // replays and new requests.
          NarrationSpeakArgs a = paneArgs(QStringLiteral("screen %1").arg(rng.bounded(3)));
          a.target = QStringLiteral("pane:conn-1/") + pane;
          a.ref = pane;
          pending.push_back(start(notifier().speak(a)));
          break;
        }
        case 2:
          (void)start(notifier().stop());
          break;
        case 3:
          // May come when nothing is playing; a stray completion must leave the state valid too.
          audio.complete();
          break;
        case 4:
          // The setting stays until the next call, and an empty string lets players start again.
          audio.failStartWith(rng.bounded(2) ? QStringLiteral("No audio output device") : QString());
          break;
      }
      (void)settle([&] { return false; }, int(rng.bounded(40, 200)));
      advance(Millis(rng.bounded(0, 3'000)), Millis(250));
      const NarrationState& s = state();
      ASSERT_NE(s.activePhase, NarrationPhase::error);
      if (!s.activeTarget) {
        ASSERT_EQ(s.activePhase, NarrationPhase::idle);
      } else {
        // A target that failed and is spoken again must lose its old error when it becomes active.
        ASSERT_FALSE(s.errors.contains(*s.activeTarget));
      }
      // The whole call log is walked again after each step, so the flag starts from false and
      // follows every start and stop so far.
      bool inUtterance = false;
      for (const auto& call : audio.calls()) {
        if (call.method == u"start") inUtterance = true;
        if (call.method == u"stop") inUtterance = false;
        if (call.method == u"feed") {
          ASSERT_TRUE(inUtterance) << "feed outside an utterance";
        }
      }
    }
    // Lets the schedule drain: starts succeed again, the current utterance completes, and 40 s
    // goes beyond the 30 s wait for a hub reply. Only then must each pending outcome be there.
    audio.failStartWith(QString());
    audio.complete();
    advance(Millis(40'000), Millis(1'000));
    for (const auto& p : pending) ASSERT_TRUE(settle([&] { return p->has_value(); }, 15'000));
    // Every failure is shown for 8 s and then goes.
    advance(Millis(8'500), Millis(500));
    ASSERT_TRUE(state().errors.empty());
  }
}

}  // namespace
}  // namespace wendrake
