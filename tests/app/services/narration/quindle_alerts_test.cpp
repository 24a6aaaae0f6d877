// Voice alerts pushed by the test hub: which clips are fetched (with the bearer, from
// the hub only), what is kept, and what is held back.
#include <gtest/gtest.h>

#include "app/providers/asr_provider.h"
#include "app/providers/quindle_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/quindle/quindle_notifier.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/scripted_asr_session.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_narration.h"

namespace wendrake {
namespace {

// One call to the player, with the bytes and the volume it was given.
struct PlayedClip {
  QByteArray clip;
  double volume = 0;
};

// Stands in for the audio output: it notes each clip and reports success without making a sound.
// Stopping does not remove a clip from the list.
class RecordingClipPlayer final : public ClipPlayerPort {
 public:
  // The list is shared because each call of the factory makes a new player, and the test has to
  // see the clips of all of them in one place.
  explicit RecordingClipPlayer(std::shared_ptr<std::vector<PlayedClip>> played) : played_(std::move(played)) {}
  bool play(const QByteArray& clip, double volume) override {
    played_->push_back({clip, volume});
    return true;
  }
  void stop() override {}

 private:
  std::shared_ptr<std::vector<PlayedClip>> played_;
};

class QuindleAlertsTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    // The lambda holds its own copy of the shared pointer, not the fixture, so players made late
    // still have a list to write to.
    auto factory = std::make_shared<std::function<std::unique_ptr<ClipPlayerPort>()>>(
        [played = played] { return std::make_unique<RecordingClipPlayer>(played); });
    // The overrides are handed over with the sign-in, so the notifier gets the recording player
    // and the scripted recogniser. Reading its provider straight afterwards makes sure it exists
    // before a test pushes an alert.
    connectSignedIn({overrideWithValue(quindleClipPlayerFactoryProvider, factory),
                     overrideWithValue(asrRecognizerProvider, std::shared_ptr<AsrRecognizer>(recognizer))});
    (void)container->read(quindleProvider);
  }

  // Looks the state up again at each call, so a condition passed to settle sees changes made while
  // it waits.
  const QuindleState& alerts() { return container->state(quindleProvider); }

  std::shared_ptr<std::vector<PlayedClip>> played = std::make_shared<std::vector<PlayedClip>>();
  std::shared_ptr<ScriptedAsrSession> recognizer = std::make_shared<ScriptedAsrSession>();
  peers::HubNarration narration{hub};
};

// A clip would talk over the dictation and be heard by the microphone: it is held
// back, nothing is fetched, and the alert waits as the banner until it is cleared.
TEST_F(QuindleAlertsTest, AnAlertWhileDictatingIsHeldBackAsTheBanner) {
  AsrNotifier& asr = container->read(asrProvider);
  auto started = start(asr.startRecording(QStringLiteral("conn-1"), std::nullopt, QStringLiteral("intent-1"),
                                          std::nullopt, std::nullopt, UserOperationSource::asrDialog));
  // The dictation has to be running before the alert is pushed, or the clip could play as usual.
  // The returned value and the recording state are both checked for that reason.
  ASSERT_TRUE(settle([&] { return started->has_value(); }));
  ASSERT_TRUE(**started);
  ASSERT_TRUE(container->state(asrProvider).recording);

  hub.push(peers::HubNarration::quindleFrame(QStringLiteral("/clips/held.wav"), QStringLiteral("Deploy finished"),
                                             QStringLiteral("Demo"), QStringLiteral("deploy")));
  ASSERT_TRUE(settle([&] { return alerts().suppressed.has_value(); }));
  EXPECT_EQ(alerts().suppressed->phrase, QStringLiteral("Deploy finished"));
  EXPECT_EQ(quindleBannerText(*alerts().suppressed), QStringLiteral("⚡ Deploy finished"));
  ASSERT_EQ(alerts().recent.size(), 1u) << "a held-back alert is still among the recent ones";
  (void)settle([] { return false; }, 300);
  // That something did not happen can only be told after waiting, so the 300 ms above give a wrong
  // fetch time to reach the hub.
  EXPECT_TRUE(narration.clipRequests().empty());
  EXPECT_TRUE(played->empty());

  container->read(quindleProvider).clearSuppressedEvent();
  EXPECT_FALSE(alerts().suppressed.has_value());
  auto stopped = start(asr.stopRecording());
  // Both are awaited, the end of the call and the state that says recording is over, because an
  // alert pushed while the state still says recording would be held back too.
  ASSERT_TRUE(settle([&] { return *stopped && !container->state(asrProvider).recording; }));
  // Once the dictation is over, alerts play again.
  hub.push(peers::HubNarration::quindleFrame(QStringLiteral("/clips/after.wav"), QStringLiteral("Tests passed")));
  ASSERT_TRUE(settle([&] { return played->size() == 1; }));
  EXPECT_FALSE(alerts().suppressed.has_value());
  ASSERT_EQ(narration.clipRequests().size(), 1u);
  // The single request is for the new clip, so clearing the banner and ending the dictation did
  // not fetch the held one belatedly.
  EXPECT_EQ(narration.clipRequests().front().path, QStringLiteral("/clips/after.wav"));
}

TEST_F(QuindleAlertsTest, OnlyAPathOnTheHubIsFetchedWithTheBearer) {
  hub.push(peers::HubNarration::quindleFrame(QStringLiteral("/clips/a.wav"), QStringLiteral("Build done"),
                                             QStringLiteral("Demo"), QStringLiteral("build")));
  // Playing is the last step, so once a clip is in the list its request and the recent alerts can
  // be checked without further waiting.
  ASSERT_TRUE(settle([&] { return played->size() == 1; }));
  ASSERT_EQ(narration.clipRequests().size(), 1u);
  EXPECT_EQ(narration.clipRequests().front().path, QStringLiteral("/clips/a.wav"));
  EXPECT_EQ(narration.clipRequests().front().header("authorization"),
            "Bearer " + container->state(authProvider).token().toUtf8());
  EXPECT_EQ(played->front().clip, peers::clipWav());
  EXPECT_EQ(alerts().last->phrase, QStringLiteral("Build done"));
  EXPECT_FALSE(alerts().suppressed);

  // Appended to the hub's address, several of these would change where the request goes: "@evil/x"
  // turns the hub's name into user info, ".evil/x" extends the host name and ":8443/x" picks
  // another port. "//evil/x" names a host of its own when resolved as a reference, and the last
  // one lacks the leading slash.
  for (const char* bad : {"@evil/x", "//evil/x", ":8443/x", "https://evil/x", ".evil/x", "clips/a.wav"}) {
    hub.push(peers::HubNarration::quindleFrame(QString::fromLatin1(bad), QStringLiteral("bad")));
  }
  (void)settle([] { return false; }, 500);
  EXPECT_EQ(narration.clipRequests().size(), 1u);
  EXPECT_EQ(played->size(), 1u);
  // A refused path drops the whole alert: it is not listed among the recent ones, nor kept as a
  // banner without sound.
  EXPECT_EQ(alerts().recent.size(), 1u);
}

TEST_F(QuindleAlertsTest, AWrongTypedKeyDropsTheMessageAndTwentyAreKept) {
  Json wrong = peers::HubNarration::quindleFrame(QStringLiteral("/clips/x.wav"), QStringLiteral("typed"));
  // The title is expected to be text, so a number here makes the message malformed although its
  // clip path is fine.
  wrong["title"] = 3;
  hub.push(wrong);
  Json empty = peers::HubNarration::quindleFrame(QString(), QStringLiteral("no clip"));
  hub.push(empty);
  for (int i = 0; i < 21; ++i) {
    hub.push(peers::HubNarration::quindleFrame(QStringLiteral("/clips/%1.wav").arg(i), QStringLiteral("alert %1").arg(i)));
  }
  // Alerts close together overlap: a later clip cuts an earlier one off, so count the fetches.
  ASSERT_TRUE(settle([&] { return narration.clipRequests().size() == 21; }, 10'000));
  // The newest comes first. Of alerts 0 to 20, twenty-one in all, the oldest is pushed out, which
  // leaves alert 20 in front and alert 1 at the back.
  ASSERT_EQ(alerts().recent.size(), 20u);
  EXPECT_EQ(alerts().recent.front().phrase, QStringLiteral("alert 20"));
  EXPECT_EQ(alerts().recent.back().phrase, QStringLiteral("alert 1"));
  for (const QuindleEvent& e : alerts().recent) EXPECT_NE(e.phrase, QStringLiteral("typed"));
}

TEST(QuindleText, BannerAndClipAddressRules) {
  EXPECT_EQ(quindleBannerText({QStringLiteral("/a"), QStringLiteral("Tests passed"), QStringLiteral("P"), QStringLiteral("e")}),
            QStringLiteral("⚡ Tests passed"));
  // Without a phrase, the banner is put together from the third and fourth fields instead.
  EXPECT_EQ(quindleBannerText({QStringLiteral("/a"), QString(), QStringLiteral("Pack"), QStringLiteral("deploy")}),
            QStringLiteral("⚡ Pack: deploy"));
  // A path with a single leading slash is joined to the hub's address, host and scheme unchanged.
  EXPECT_EQ(quindleClipUrl(QStringLiteral("https://hub.example.com"), QStringLiteral("/clips/a.wav")),
            QUrl(QStringLiteral("https://hub.example.com/clips/a.wav")));
  EXPECT_FALSE(quindleClipUrl(QStringLiteral("http://hub.example.com"), QStringLiteral("/clips/a.wav")));  // plain, remote
  EXPECT_FALSE(quindleClipUrl(QStringLiteral("https://hub.example.com"), QStringLiteral("//evil/x")));
}

}  // namespace
}  // namespace wendrake
