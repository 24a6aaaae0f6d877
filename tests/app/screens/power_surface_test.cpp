/*
 * Drives openPanePowerSurface under a navigator and without one, then reads back the telemetry it
 * leaves. SetUp starts the phone log and the telemetry, and opens() flushes before it reads the
 * stored lines, because an event still waiting to be written would be missed. An open is a task
 * that stays pending while its page is on the stack.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/screens/power_surface.h"
#include "runtime/ui/navigator.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class PowerSurfaceTest : public testing::DiagnosticsFixture {
 protected:
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    run(PhoneDiagnosticLog::instance().init());
    run(Telemetry::instance().init());
  }

  std::vector<Json> opens() {
    run(Telemetry::instance().flushNow());
    std::vector<Json> out;
    for (auto& line : phoneLines("telemetry")) {
      if (line["event"]["msg"] == "power_surface.open") out.push_back(line["event"]);
    }
    return out;
  }
};

TEST_F(PowerSurfaceTest, EachOpenPushesAGridPageAndLogsOnce) {
  int grids = 0;
  std::function<QWidget*()> makeGrid = [&grids] {
    ++grids;
    return new QLabel(QStringLiteral("grid"));
  };
  testing::WidgetHarness harness({overrideWithValue(commandGridScreenProvider, makeGrid)});
  auto* root = new QWidget;
  auto* navigator = harness.mount(new Navigator(root, QStringLiteral("shell")));

  // Both tasks are pending together, so the pages lie on top of each other. The second must finish
  // first, as its page is the one on top.
  auto first = testing::start(openPanePowerSurface(root));
  auto second = testing::start(openPanePowerSurface(root));
  harness.settle();
  EXPECT_EQ(grids, 2);
  EXPECT_EQ(navigator->names(),
            (QStringList{"shell", QString::fromLatin1(kPowerSurfacePageName), QString::fromLatin1(kPowerSurfacePageName)}));
  const auto logged = opens();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0]["source"], "work.nav");
  EXPECT_EQ(logged[0]["level"], "info");

  // Each open completes with its own page's result when that page is closed.
  navigator->pop(QVariant(QStringLiteral("closed second")));
  harness.settle();
  EXPECT_FALSE(first->has_value());
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->toString(), QStringLiteral("closed second"));
  navigator->pop();
  harness.settle();
  ASSERT_TRUE(first->has_value());
  // Two questions are separate here: the outer has_value tells that the task finished, while
  // isValid tells whether the page gave a result. A plain pop finishes the task with an invalid
  // value.
  EXPECT_FALSE((*first)->isValid());
}

TEST_F(PowerSurfaceTest, WithoutANavigatorNothingIsPushed) {
  testing::WidgetHarness harness;
  auto* lone = harness.mount(new QWidget);
  auto result = testing::start(openPanePowerSurface(lone));
  harness.settle();
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE((*result)->isValid());
}

}  // namespace
}  // namespace wendrake
