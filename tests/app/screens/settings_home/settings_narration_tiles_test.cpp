// The two narration tiles against the test hub's voice-pack and narration routines.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/components/themed_text.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/narration_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/narration/narration_notifier.h"
#include "runtime/channels/messenger.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/hub_narration.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Both tiles stand in one mounted column over a signed-in container, and the hub's routine calls
// are answered from `narration`. A test taps a tile, waits with until(), and reads the outcome
// from provider state, row labels, the overlay host or the speak inputs the hub received.
class SettingsNarrationTilesTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    // The replies are installed before the connection is made, so a routine call sent while
    // signing in would already find its answer.
    peers::installRequestReplies(hub, {.runRoutine = peers::routineRepliesById(narration.routines())});
    // The container gets the addresses of `messenger` and `session`, so a test can change
    // `session` later and the tiles see it. The cache folder is a fresh one, which keeps sounds
    // from an earlier run out of the test.
    connectSignedIn({
        overrideWithValue(platformChannelsProvider, PlatformChannels{&messenger, nullptr}),
        overrideWithValue(terminalPollingSessionPortProvider, static_cast<TerminalPollingSessionPort*>(&session)),
        overrideWithValue(narrationCacheFolderProvider,
                          std::optional<QString>(testing::freshFolder(QStringLiteral("settings-narration")))),
    });
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(480, 400));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    voice = new NarrationVoiceTile;
    test = new NarrationTestTile;
    layout->addWidget(voice);
    layout->addWidget(test);
    harness->mount(column);
    // Toasts, snack bars and choices appear in this host, which the tests find again through
    // OverlayHost::of.
    new OverlayHost(&harness->window());
  }
  void TearDown() override {
    // The widgets go first because the harness was built on the container. Resetting the container
    // here also matters because it comes from the base class: left alone, it would outlive
    // `messenger` and `session`, which it points to.
    harness.reset();
    container.reset();
    (void)testing::runOutPendingTimers(clock);
  }
  // Settles the widgets before each check, so a condition on a label sees the rebuild that a
  // provider change asked for.
  bool until(const std::function<bool()>& done) {
    return settle([&] {
      harness->settle();
      return done();
    });
  }
  // Counts a label only while it is visible, so a toast that is hidden but not yet deleted does
  // not pass. Without a host the answer is false.
  bool toastShows(const QString& text) {
    OverlayHost* host = OverlayHost::of(voice);
    if (!host) return false;
    for (QLabel* l : host->findChildren<QLabel*>()) {
      if (l->text() == text && l->isVisible()) return true;
    }
    return false;
  }
  void tapRow(SettingsBaseRow* row) {
    // A null row ends this helper, not the test that called it.
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    harness->settle();
  }

  Messenger messenger;
  testing::RecordingPollingPort session;
  peers::HubNarration narration{hub};
  std::unique_ptr<testing::WidgetHarness> harness;
  NarrationVoiceTile* voice = nullptr;
  NarrationTestTile* test = nullptr;
};

TEST_F(SettingsNarrationTilesTest, NoPacksSaySoAndAChosenPackIsStoredAndShownById) {
  EXPECT_EQ(voice->row()->subtitleLabel()->text(), QStringLiteral("Not selected"));
  // The script is read when the hub is asked, so it can be changed between taps. The next step
  // relies on this: the second tap has to list the new packs, not the empty answer to the first.
  narration.script().packs = {};
  tapRow(voice->row());
  ASSERT_TRUE(until([&] { return toastShows(QStringLiteral("No voice packs configured on the hub")); }));

  narration.script().packs = {{QStringLiteral("pack-a"), QStringLiteral("Alpha voice")},
                              {QStringLiteral("pack-b"), QStringLiteral("Bravo voice")}};
  tapRow(voice->row());
  ASSERT_TRUE(until([&] { return harness->find(QStringLiteral("narration-voice-pack-b")) != nullptr; }));
  auto* choice = harness->find<QAbstractButton>(QStringLiteral("narration-voice-pack-b"));
  EXPECT_EQ(choice->text(), QStringLiteral("Bravo voice"));
  choice->click();
  ASSERT_TRUE(until([&] { return container->state(narrationPackIdProvider).packId == QStringLiteral("pack-b"); }));
  // The subtitle shows the id "pack-b", not the name "Bravo voice" that the choice carried.
  ASSERT_TRUE(until([&] { return voice->row()->subtitleLabel()->text() == QStringLiteral("pack-b"); }));
}

TEST_F(SettingsNarrationTilesTest, TheTestTileAsksForAVoiceAMachineThenSpeaksAndStopsAnActiveNarration) {
  tapRow(test->row());
  ASSERT_TRUE(until([&] {
    const SnackBar* bar = OverlayHost::of(test) ? OverlayHost::of(test)->snackBars().current() : nullptr;
    return bar && bar->text == QStringLiteral("Pick a narration voice first");
  }));
  container->read(narrationPackIdProvider).set(QStringLiteral("pack-demo"));
  // With the first message removed, current() can only report what the next tap brings.
  OverlayHost::of(test)->snackBars().clear();
  tapRow(test->row());
  ASSERT_TRUE(until([&] {
    const SnackBar* bar = OverlayHost::of(test)->snackBars().current();
    return bar && bar->text == QStringLiteral("Open a terminal first so I have a machine");
  }));
  // A focused pane reached through the hub has no address of its own: the sample is
  // spoken on its machine all the same; the hub keeps it going.
  narration.script().withholdResult = true;
  // The focus carries the connection id "mesh-atlas", while the speak input below names the node
  // "atlas", without the prefix.
  container->read(currentViewportFocusProvider).setFocus(QStringLiteral("mesh-atlas"));
  tapRow(test->row());
  ASSERT_TRUE(until([&] { return container->state(narrationProvider).activeTarget.has_value(); }));
  ASSERT_TRUE(until([&] { return test->row()->titleLabel()->text() == QStringLiteral("Stop narration"); }));
  // The active target can be set before the request reaches the hub, and back() on an empty list
  // is undefined, so the input is waited for first.
  ASSERT_TRUE(until([&] { return !narration.speakInputs().empty(); }));
  const Json input = narration.speakInputs().back();
  EXPECT_EQ(input.value("text", std::string()), "Narration online. Voice pipeline ready for testing.");
  EXPECT_EQ(input.value("node", std::string()), "atlas") << input.dump();
  // The result is still withheld, so the narration is active and this tap on the same row stops
  // it.
  tapRow(test->row());
  ASSERT_TRUE(until([&] { return !container->state(narrationProvider).activeTarget.has_value(); }));
  ASSERT_TRUE(until([&] { return test->row()->titleLabel()->text() == QStringLiteral("Test narration voice"); }));
}

// Settings is another tab: the open pane's screen went with its tab, and the viewport
// focus with it. The sample is spoken on the machine the session follows.
TEST_F(SettingsNarrationTilesTest, WithThePanesTabGoneTheTestTileSpeaksOnTheMachineOfTheSession) {
  container->read(narrationPackIdProvider).set(QStringLiteral("pack-demo"));
  // Makes sure that no focus is left, so the machine can only come from the session's connection
  // id.
  ASSERT_FALSE(container->state(currentViewportFocusProvider).connectionId.has_value());
  session.state.connectionId = QStringLiteral("mesh-atlas");
  narration.script().withholdResult = true;
  tapRow(test->row());
  ASSERT_TRUE(until([&] { return !narration.speakInputs().empty(); }));
  EXPECT_EQ(narration.speakInputs().back().value("node", std::string()), "atlas");
  const SnackBar* bar = OverlayHost::of(test)->snackBars().current();
  EXPECT_FALSE(bar && bar->text == QStringLiteral("Open a terminal first so I have a machine"));
  // Stops the withheld narration, so that none is still active when the fixture is taken down.
  tapRow(test->row());
  ASSERT_TRUE(until([&] { return !container->state(narrationProvider).activeTarget.has_value(); }));
}

}  // namespace
}  // namespace wendrake
