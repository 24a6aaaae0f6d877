// The voice state as screens draw it: partials at most once per 140 ms with the last
// one of a burst delivered, every other change at once with the newest partial.
#include <gtest/gtest.h>

#include "app/services/voice/asr_ui_state.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

TEST(AsrUiThrottle, PartialsAreThrottledAndOtherChangesPassAtOnce) {
  FakeClock clock;
  AsrState full;
  AsrUiNotifier ui(full);
  QStringList seen;
  Subscription sub = ui.addListener([&] { seen << ui.state().partialText; });
  full.recording = true;
  full.mode = AsrCaptureMode::streaming;
  ui.onAsrState(full);
  ASSERT_EQ(seen.size(), 1) << "a mode change at once";
  for (const char* partial : {"h", "he", "hel", "hell"}) {
    full.partialText = QString::fromLatin1(partial);
    ui.onAsrState(full);
    clock.advance(Millis(20));
  }
  EXPECT_EQ(seen, (QStringList{"", "h"})) << "the first partial goes out, the rest wait";
  clock.advance(Millis(100));
  EXPECT_EQ(seen, (QStringList{"", "h", "hell"})) << "140 ms later the newest";
  full.partialText = QStringLiteral("hello");
  ui.onAsrState(full);
  full.recording = false;
  full.mode = AsrCaptureMode::idle;
  full.finalText = QStringLiteral("hello");
  ui.onAsrState(full);
  EXPECT_EQ(seen.last(), QStringLiteral("hello")) << "the final state carries the newest partial at once";
  EXPECT_EQ(ui.state().finalText, QStringLiteral("hello"));
  const auto count = seen.size();
  clock.advance(Millis(500));
  EXPECT_EQ(seen.size(), count) << "nothing owed afterwards";
}

}  // namespace
}  // namespace wendrake
