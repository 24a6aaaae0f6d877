/*
 * Checks that the process-wide window metrics follow an attached window and the two settings, and
 * tell listeners only about real changes. The tests collect each notified snapshot in a vector and
 * compare it with what the instance then reports. Subscriptions are made after the starting state
 * is set, so the counts cover only the steps under test. The environment test stands apart from
 * the fixture because it calls a static reader and changes a process variable instead.
 */
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "runtime/ui/window_metrics.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The metrics are process-wide: each test puts back what it changed.
class WindowMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = WindowMetrics::instance().data(); }
  void TearDown() override {
    auto& metrics = WindowMetrics::instance();
    // The test's own window is already destroyed here. Only the two settings are written back from
    // the saved copy, since the size comes from whichever window is attached.
    metrics.attach(nullptr);
    metrics.setTextScale(saved_.textScale);
    metrics.setReducedMotion(saved_.reducedMotion);
  }

 private:
  WindowMetricsData saved_;
};

TEST_F(WindowMetricsTest, ResizeNotifiesAndSwitchesTheLayoutAt720) {
  auto& metrics = WindowMetrics::instance();
  QWidget window;
  window.resize(1000, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  metrics.attach(&window);
  EXPECT_EQ(metrics.width(), 1000);
  EXPECT_EQ(metrics.height(), 600);
  EXPECT_EQ(metrics.devicePixelRatio(), window.devicePixelRatioF());
  EXPECT_EQ(metrics.keyboardInset(), 0);
  EXPECT_TRUE(metrics.isDesktopLayout());

  std::vector<WindowMetricsData> seen;
  Subscription sub = metrics.changes().listen([&](const WindowMetricsData& d) { seen.push_back(d); });
  // The spy starts together with the listener, so that the two counts can be compared at the end.
  QSignalSpy signal(&metrics, &WindowMetrics::changed);

  struct Case {
    int width;
    bool desktop;
  };
  // Each width differs from the one before, starting from 1000, so each resize must notify. 720
  // itself is still desktop, 719 is not, and the return to 720 checks the switch in the other
  // direction.
  for (const Case tc : {Case{720, true}, Case{719, false}, Case{480, false}, Case{720, true}}) {
    SCOPED_TRACE(tc.width);
    const std::size_t before = seen.size();
    window.resize(tc.width, 600);
    ASSERT_TRUE(testing::waitFor([&] { return seen.size() > before; }));
    EXPECT_EQ(seen.back().width, tc.width);
    EXPECT_EQ(seen.back().isDesktopLayout(), tc.desktop);
    EXPECT_EQ(metrics.isDesktopLayout(), tc.desktop);
  }
  const std::size_t before = seen.size();
  window.resize(720, 600);
  // Delivers what the resize may have queued, so that a late notification would still be counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.size(), before) << "the same size is no change";
  EXPECT_EQ(signal.count(), static_cast<int>(seen.size()));
}

TEST_F(WindowMetricsTest, SettingsNotifyOnlyWhenTheyChange) {
  auto& metrics = WindowMetrics::instance();
  metrics.setTextScale(1.0);
  metrics.setReducedMotion(false);
  std::vector<WindowMetricsData> seen;
  Subscription sub = metrics.changes().listen([&](const WindowMetricsData& d) { seen.push_back(d); });
  metrics.setTextScale(1.25);
  metrics.setTextScale(1.25);
  // Zero and negative scales are ignored: they neither notify nor replace 1.25.
  metrics.setTextScale(0.0);
  metrics.setTextScale(-2.0);
  metrics.setReducedMotion(true);
  metrics.setReducedMotion(true);
  // Six calls give two notifications, the first 1.25 and the first true. Each carries the values
  // of its moment, so the first still has reduced motion off.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].textScale, 1.25);
  EXPECT_FALSE(seen[0].reducedMotion);
  EXPECT_TRUE(seen[1].reducedMotion);
  EXPECT_EQ(metrics.textScale(), 1.25);
}

TEST(WindowMetricsEnvironment, ReducedMotionIsOnFor1OrTrue) {
  const QByteArray saved = qgetenv("WENDRAKE_REDUCED_MOTION");
  // qgetenv returns an empty array for an unset variable as well as for an empty one, so whether
  // it was set is kept separately for the restore.
  const bool wasSet = qEnvironmentVariableIsSet("WENDRAKE_REDUCED_MOTION");
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  for (const Case tc : {Case{nullptr, false}, Case{"", false}, Case{"1", true}, Case{"true", true},
                        Case{"TRUE", true}, Case{"0", false}, Case{"false", false}, Case{"yes", false}}) {
    SCOPED_TRACE(tc.value ? tc.value : "unset");
    if (tc.value) {
      qputenv("WENDRAKE_REDUCED_MOTION", tc.value);
    } else {
      qunsetenv("WENDRAKE_REDUCED_MOTION");
    }
    EXPECT_EQ(WindowMetrics::reducedMotionFromEnvironment(), tc.on);
  }
  if (wasSet) {
    qputenv("WENDRAKE_REDUCED_MOTION", saved);
  } else {
    qunsetenv("WENDRAKE_REDUCED_MOTION");
  }
}

}  // namespace
}  // namespace wendrake
