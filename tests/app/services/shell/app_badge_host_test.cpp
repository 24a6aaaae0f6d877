#include <gtest/gtest.h>

#include "app/services/badge/app_badge_service.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// A badge plugin on the engine's messenger that records every count written.
TEST(AppBadgeHost, NegativeCountsAreZeroAndARepeatIsNotWrittenAgain) {
  FakeClock clock;
  Messenger messenger;
  PluginRegistry registry(messenger);
  registry.registrarFor(QStringLiteral("badge")).registerPlugin(PluginKind::appIconBadge, true);
  std::vector<qint64> written;
  messenger.setMethodHandler(pluginChannel(PluginKind::appIconBadge), [&](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == QLatin1String("isSupported")) co_return MethodResult::success(true);
    // A call without an integer is recorded as -99, which no expected count equals, so it fails
    // the comparison below.
    if (call.method == QLatin1String("updateBadgeCount")) written.push_back(call.arguments.integer().value_or(-99));
    co_return MethodResult::success();
  });
  AppBadgeService::resetForTests();
  AppBadgeService::configure(&messenger, &registry);
  for (const int count : {-3, 0, 4}) {
    auto done = testing::start(AppBadgeService::setUnreadCount(count));
    // Each call must finish before the next starts, since the repeat check depends on the count
    // before it.
    ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return *done; }));
  }
  EXPECT_EQ(written, (std::vector<qint64>{0, 4}));
  // The service was given pointers to the local messenger and registry, so it is reset before they
  // go out of scope.
  AppBadgeService::resetForTests();
}

}  // namespace
}  // namespace wendrake
