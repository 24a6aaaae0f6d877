#include <gtest/gtest.h>

#include <vector>

#include "app/screens/terminal/terminal_screen_state.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TerminalContent frameOf(const char* text) {
  TerminalContentFields f;
  f.content = QString::fromUtf8(text);
  return TerminalContent(std::move(f));
}

struct HeldFrameProbe {
  HeldTerminalFrame held;
  std::vector<std::optional<QString>> handed;  // what each timeout got, in order

  void hold(const char* text, Millis delay = Millis(260)) {
    held.hold(frameOf(text), QStringLiteral("test"), delay, [this](std::optional<TerminalContent> f) {
      handed.push_back(f ? std::optional<QString>(f->content()) : std::nullopt);
    });
  }
};

TEST(HeldTerminalFrameTest, HandsOnTheLatestFrameAtTheFirstDeadline) {
  FakeClock clock;
  HeldFrameProbe p;
  p.hold("first");
  clock.advance(Millis(200));
  // A newer frame replaces the held one; the deadline stays the first hold's.
  p.hold("second", Millis(1000));
  EXPECT_TRUE(p.held.timing());
  clock.advance(Millis(59));
  EXPECT_TRUE(p.handed.empty());
  clock.advance(Millis(1));
  ASSERT_EQ(p.handed.size(), 1u);
  EXPECT_EQ(p.handed[0], QStringLiteral("second"));
  // Handed on, nothing stays held and nothing fires again.
  EXPECT_FALSE(p.held.frame.has_value());
  EXPECT_FALSE(p.held.reason.has_value());
  EXPECT_FALSE(p.held.timing());
  EXPECT_FALSE(p.held.clear());
  clock.advance(Millis(5000));
  EXPECT_EQ(p.handed.size(), 1u);
}

TEST(HeldTerminalFrameTest, ClearDropsTheFrameAndItsTimer) {
  FakeClock clock;
  HeldFrameProbe p;
  EXPECT_FALSE(p.held.clear()) << "nothing held";
  p.hold("dropped");
  clock.advance(Millis(100));
  EXPECT_TRUE(p.held.clear());
  EXPECT_FALSE(p.held.frame.has_value());
  clock.advance(Millis(1000));
  EXPECT_TRUE(p.handed.empty());

  // A hold after the clear waits its own full delay and hands on its own frame once.
  p.hold("again");
  clock.advance(Millis(259));
  EXPECT_TRUE(p.handed.empty());
  clock.advance(Millis(1));
  ASSERT_EQ(p.handed.size(), 1u);
  EXPECT_EQ(p.handed[0], QStringLiteral("again"));
}

}  // namespace
}  // namespace wendrake
