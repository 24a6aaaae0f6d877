// The briefing bubble and strip: when the bubble opens by itself, its headline and
// status line, the strip's age pill and skeleton, and the adapter icons.
#include <gtest/gtest.h>

#include <QTest>

#include "app/components/briefing_overlay.h"
#include "app/components/briefing_strip.h"
#include "app/components/glyph.h"
#include "app/models/pane_state_projection.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Checks the briefing code at two levels: static and free functions are called on hand-built
// values, and real strips are mounted in a widget harness and clicked. `projection` supplies the
// input for the auto-open table, where an absent summary together with one history entry stands
// for an outdated briefing. The strip tests move time by hand through a FakeClock, so the pulse
// and the age pill give exact results. Mounted strips are fed again through `setInputs`, because
// several checks concern the change from one state to the next.
PaneStateProjection projection(const char* status, std::optional<QString> summary, bool history = false) {
  PaneStateProjection p;
  p.status = QString::fromLatin1(status);
  p.summary = std::move(summary);
  p.updatedAt = 1'767'225'000;
  if (history) {
    PaneStateProjectionHistoryEntry entry;
    entry.summary = QStringLiteral("Ran the migrations.");
    entry.updatedAt = 1'767'220'000;
    p.history = {entry};
  }
  return p;
}

TEST(BriefingTest, TheBubbleOpensByItselfOnlyForFreshWork) {
  const struct {
    PaneStateProjection p;
    bool shows;
  } table[] = {
      {projection("idle", QStringLiteral("Fixed the build.")), false},
      {projection("running", QStringLiteral("Fixing the build.")), true},
      {projection("waiting", QStringLiteral("Needs a decision on the schema.")), true},
      {projection("running", std::nullopt, true), false},  // outdated: only history says something
      {projection("running", std::nullopt), false},        // empty
  };
  // The status goes into the failure text, but three rows say "running", so tell those apart by
  // the expected value and the table order.
  for (const auto& r : table) EXPECT_EQ(BriefingOverlay::shouldAutoShowBriefing(&r.p), r.shows) << r.p.status.toStdString();
  EXPECT_FALSE(BriefingOverlay::shouldAutoShowBriefing(nullptr));
}

TEST(BriefingTest, HeadlineAndStatusLine) {
  BriefingView v;
  // The headline breaks at spaces, underscores, dots and slashes and keeps four words, so "five"
  // and "six" are dropped here.
  v.title = QStringLiteral("one two_three.four/five six");
  EXPECT_EQ(BriefingOverlay::_headlineTitle(v), QStringLiteral("one two three four"));
  // A title made of separators alone yields no words, and the headline falls back to a fixed word.
  v.title = QStringLiteral("_./__");
  EXPECT_EQ(BriefingOverlay::_headlineTitle(v), QStringLiteral("Briefing"));
  // With no title at all the adapter's name is used, its underscore turned into a space.
  v.title.reset();
  v.adapter = QStringLiteral("claude_code");
  EXPECT_EQ(BriefingOverlay::_headlineTitle(v), QStringLiteral("claude code"));
  v.freshness = BriefingFreshness::outdated;
  // A zero time leaves nothing after the status line's separator, while the strip's age label
  // reads "now" for the same view.
  v.updatedAt = 0;
  EXPECT_EQ(BriefingOverlay::statusLine(v), QStringLiteral("OUTDATED \u00B7 "));
  EXPECT_EQ(BriefingStrip::_ageLabel(v), QStringLiteral("now"));
  EXPECT_EQ(briefingAccent(v), QColor::fromRgba(kBriefingAmber));
  // While the view was outdated the accent was amber; once it is fresh, the status picks the
  // colour.
  v.freshness = BriefingFreshness::fresh;
  v.status = QStringLiteral("error");
  EXPECT_EQ(briefingAccent(v), QColor::fromRgba(0xFFEF4444));
  EXPECT_EQ(briefingStatusColour(QStringLiteral("idle")), QColor::fromRgba(0xFF77807F));
}

TEST(BriefingTest, StripWithAndWithoutAgePillAndTheSkeleton) {
  // The strip is never handed this clock, so it has to be in place before the strip is built.
  FakeClock clock;
  testing::WidgetHarness h;
  int taps = 0;
  BriefingView outdated;
  outdated.freshness = BriefingFreshness::outdated;
  // 300 seconds back is five whole minutes, hence "5m" below.
  outdated.updatedAt = clock.wallSeconds() - 300;
  auto* strip = h.mount(new BriefingStrip(outdated, QStringLiteral("api_server/main"), false, [&] { ++taps; }));
  EXPECT_TRUE(strip->showsAgePill());
  EXPECT_EQ(BriefingStrip::_ageLabel(outdated), QStringLiteral("5m"));
  EXPECT_EQ(BriefingStrip::_titleText(QStringLiteral("api_server/main")), QStringLiteral("api server main"));
  QTest::mouseClick(strip, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  // The copy keeps the five-minute-old time, so the pill can vanish because of the freshness
  // alone.
  BriefingView fresh = outdated;
  fresh.freshness = BriefingFreshness::fresh;
  strip->setInputs(fresh, QStringLiteral("api"), true);
  EXPECT_FALSE(strip->showsAgePill());
  // A default view with a blank title turns the same strip into a skeleton, and its tap callback
  // must then stay silent.
  strip->setInputs(BriefingView{}, QStringLiteral("  "), false);
  EXPECT_TRUE(strip->showsSkeleton());
  QTest::mouseClick(strip, Qt::LeftButton);
  EXPECT_EQ(taps, 1) << "an empty briefing takes no taps";
  // The pulse runs on the clock and keeps still under reduced motion.
  const double before = strip->skeletonOpacity();
  clock.advance(std::chrono::milliseconds(550));
  EXPECT_NE(strip->skeletonOpacity(), before);
  // This setting belongs to a shared instance, so it is put back at the end; otherwise later tests
  // would run with the pulse held at 0.14.
  WindowMetrics::instance().setReducedMotion(true);
  EXPECT_DOUBLE_EQ(strip->skeletonOpacity(), 0.14);
  WindowMetrics::instance().setReducedMotion(false);
}

// A pane whose briefing never comes keeps a still bar once the pulse has run its time,
// so an idle window is not repainted every frame; a later skeleton pulses again.
TEST(BriefingTest, TheSkeletonPulsesForAWhileThenHoldsStill) {
  FakeClock clock;
  testing::WidgetHarness h;
  auto* strip = h.mount(new BriefingStrip(BriefingView{}, QString(), false, [] {}));
  ASSERT_TRUE(strip->showsSkeleton());
  // Each call moves the clock on by 550 ms, so the calls also use up the pulse's allowed time.
  const auto pulses = [&] {
    const double before = strip->skeletonOpacity();
    clock.advance(std::chrono::milliseconds(550));
    return strip->skeletonOpacity() != before;
  };
  EXPECT_TRUE(pulses());
  // The call above already spent 550 ms, so this step lands 550 ms beyond the limit.
  clock.advance(std::chrono::milliseconds(kBriefingSkeletonPulseLimitMs));
  EXPECT_DOUBLE_EQ(strip->skeletonOpacity(), 0.14);
  // Asked twice, 550 ms apart, because two equal samples of a moving pulse could be a coincidence.
  EXPECT_FALSE(pulses());
  EXPECT_FALSE(pulses());

  BriefingView fresh;
  fresh.freshness = BriefingFreshness::fresh;
  // The strip has to leave the skeleton state first; it is the return to an empty view that starts
  // the pulse time afresh.
  strip->setInputs(fresh, QStringLiteral("api"), false);
  strip->setInputs(BriefingView{}, QString(), false);
  EXPECT_TRUE(pulses()) << "a skeleton shown anew pulses again";
}

TEST(BriefingTest, AdapterIcons) {
  EXPECT_EQ(briefingAdapterGlyph(QStringLiteral("claude_code")), Glyph::autoAwesome);
  EXPECT_EQ(briefingAdapterGlyph(QStringLiteral("codex")), Glyph::code);
  // The two shells are told apart: bash gets the terminal glyph and zsh the computer one.
  EXPECT_EQ(briefingAdapterGlyph(QStringLiteral("bash")), Glyph::terminal);
  EXPECT_EQ(briefingAdapterGlyph(QStringLiteral("zsh")), Glyph::computer);
}

}  // namespace
}  // namespace wendrake
