// The voice state as screens draw it: partials at most once per 140 ms with the last
// one of a burst delivered, every other change at once with the newest partial.
#include <random>

#include <gtest/gtest.h>

#include "app/services/voice/asr_ui_state.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

// The clock is declared before the notifier, so it is destroyed after it. The times below count
// from the first partial at 0 ms, since the fake clock moves only through advance().
TEST(AsrUiThrottle, PartialsAreThrottledAndOtherChangesPassAtOnce) {
  FakeClock clock;
  AsrState full;
  AsrUiNotifier ui(full);
  QStringList seen;
  // Each notification adds one entry, whatever field caused it, so the length of seen counts
  // publishes. The first entry is an empty string because the mode change arrives before any
  // partial.
  Subscription sub = ui.addListener([&] { seen << ui.state().partialText; });
  full.recording = true;
  full.mode = AsrCaptureMode::streaming;
  ui.onAsrState(full);
  ASSERT_EQ(seen.size(), 1) << "a mode change at once";
  // The partials arrive at 0, 20, 40 and 60 ms, and the loop ends at 80 ms. Only "h" is out by
  // then; "he" and "hel" are overwritten while they wait and are never shown.
  for (const char* partial : {"h", "he", "hel", "hell"}) {
    full.partialText = QString::fromLatin1(partial);
    ui.onAsrState(full);
    clock.advance(Millis(20));
  }
  EXPECT_EQ(seen, (QStringList{"", "h"})) << "the first partial goes out, the rest wait";
  // This moves the time from 80 to 180 ms, across the 140 ms mark at which the waiting "hell" is
  // delivered.
  clock.advance(Millis(100));
  EXPECT_EQ(seen, (QStringList{"", "h", "hell"})) << "140 ms later the newest";
  // At 180 ms only 40 ms have passed since "hell" went out, so "hello" has to wait. The mode
  // change that follows must take it along instead of publishing the older partial.
  full.partialText = QStringLiteral("hello");
  ui.onAsrState(full);
  full.recording = false;
  full.mode = AsrCaptureMode::idle;
  full.finalText = QStringLiteral("hello");
  ui.onAsrState(full);
  EXPECT_EQ(seen.last(), QStringLiteral("hello")) << "the final state carries the newest partial at once";
  EXPECT_EQ(ui.state().finalText, QStringLiteral("hello"));
  // Counted after the final state went out: the delivery that "hello" was waiting for must not
  // fire a second time.
  const auto count = seen.size();
  clock.advance(Millis(500));
  EXPECT_EQ(seen.size(), count) << "nothing owed afterwards";
}

// Random bursts of partials and other changes at random times: a partial alone is
// published at most once per 140 ms, any other change at once, and once the source
// rests the view equals it.
TEST(AsrUiThrottle, RandomSchedulesNeverPublishPartialsFasterThanTheThrottleAndEndEqual) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    FakeClock clock;
    std::mt19937 rng(seed);
    AsrState full;
    AsrUiNotifier ui(full);
    std::vector<std::pair<Millis, AsrUiState>> published;
    Subscription sub = ui.addListener([&] { published.emplace_back(clock.monotonic(), ui.state()); });
    for (int step = 0; step < 60; ++step) {
      const int op = static_cast<int>(rng() % 10);
      if (op < 7) {
        // The text only ever grows, so each of these steps, about seven in ten, really changes the
        // partial.
        full.partialText += QChar(u'a' + static_cast<char16_t>(rng() % 26));
      } else if (op == 7) {
        full.recording = !full.recording;
      } else if (op == 8) {
        full.mode = full.mode == AsrCaptureMode::streaming ? AsrCaptureMode::stopping : AsrCaptureMode::streaming;
      } else {
        full.transportConnected = !full.transportConnected;
      }
      ui.onAsrState(full);
      // Steps are 0 to 59 ms apart, so several partials usually fall within one 140 ms window, and
      // some share the same instant.
      clock.advance(Millis(static_cast<int>(rng() % 60)));
    }
    // 200 ms is longer than the throttle, so a partial still waiting after the last step has been
    // delivered before the comparison.
    clock.advance(Millis(200));
    ASSERT_EQ(ui.state(), AsrUiState::of(full)) << "seed " << seed;
    // A publish that changed only the partial comes at least 140 ms after the last
    // publish that changed the partial at all.
    std::optional<Millis> lastPartialChange;
    for (std::size_t i = 1; i < published.size(); ++i) {
      const AsrUiState& was = published[i - 1].second;
      const AsrUiState& now = published[i].second;
      if (was.partialText == now.partialText) continue;
      // Copying the previous view and replacing only its partial gives a view equal to the new one
      // exactly when nothing but the partial changed.
      AsrUiState onlyPartial = was;
      onlyPartial.partialText = now.partialText;
      if (onlyPartial == now && lastPartialChange) {
        ASSERT_GE((published[i].first - *lastPartialChange).count(), kAsrUiPartialThrottle.count())
            << "seed " << seed << " publish " << i;
      }
      // A partial that rode along with another change also restarts the wait. If one goes out with
      // a mode change at 50 ms, the next publish of a partial alone may come at 190 ms at the
      // earliest.
      lastPartialChange = published[i].first;
    }
  }
}

TEST(AsrUiThrottle, StatusLinesAndQuietFieldsFollowThePartial) {
  FakeClock clock;
  AsrState full;
  AsrUiNotifier ui(full);
  full.recording = true;
  full.mode = AsrCaptureMode::starting;
  ui.onAsrState(full);
  full.statusText = QStringLiteral("Starting voice input...");
  ui.onAsrState(full);
  EXPECT_EQ(ui.state().statusText, full.statusText) << "a status line without a partial shows at once";
  // This is the first partial, so it goes out at once and takes the cleared status line with it.
  // The clock stands still until the advance below, so the next change falls at 0 ms of the
  // throttle window.
  full.partialText = QStringLiteral("hi");
  full.statusText.clear();
  ui.onAsrState(full);
  full.statusText = QStringLiteral("Finalizing voice input...");
  full.captureActive = true;
  ui.onAsrState(full);
  EXPECT_TRUE(ui.state().statusText.isEmpty()) << "beside a partial it waits for the throttle";
  EXPECT_FALSE(ui.state().captureActive);
  full.pendingSubmitOperationId = QStringLiteral("op");
  // Exactly 140 ms after the partial was published: the end of the window counts as elapsed, and
  // the status line and the capture flag arrive together.
  clock.advance(Millis(140));
  EXPECT_EQ(ui.state().statusText, full.statusText);
  EXPECT_TRUE(ui.state().captureActive);
  const AsrUiState before = ui.state();
  full.pendingSubmitOperationId = QStringLiteral("other");
  ui.onAsrState(full);
  clock.advance(Millis(500));
  EXPECT_EQ(ui.state(), before) << "the pending submit id is not part of the view";
  // Only starting and stopping count as transitions; a locally queued capture does not.
  for (const auto& [mode, transitioning] :
       std::vector<std::pair<AsrCaptureMode, bool>>{{AsrCaptureMode::idle, false},
                                                    {AsrCaptureMode::starting, true},
                                                    {AsrCaptureMode::streaming, false},
                                                    {AsrCaptureMode::localQueued, false},
                                                    {AsrCaptureMode::stopping, true}}) {
    AsrUiState u;
    u.mode = mode;
    EXPECT_EQ(u.isTransitioning(), transitioning) << asrCaptureModeName(mode);
  }
}

}  // namespace
}  // namespace wendrake
