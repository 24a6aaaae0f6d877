// The bounded waits of the connection commands on the fake clock: disconnectSession
// answers after 3 s when the session's disconnect has not finished, and the wait for
// the saved connections gives up after 50 checks 100 ms apart.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/providers/connections_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/device_command_runner_access.h"
#include "app/services/session/session_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

class DeviceCommandWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        // The session recorder's stop is the disconnect's one wait: slow when asked.
        overrideWith(sessionServiceProvider,
                     [this](Ref& ref) {
                       SessionServiceSeams seams;
                       seams.stopRecording = [this]() -> QCoro::Task<void> {
                         ++stops;
                         if (slowStop) co_await delay(Millis(10000));
                       };
                       return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container()),
                                                                       std::move(seams));
                     }),
    });
    runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), DeviceControlUiPort{},
                                                   QStringLiteral("waits"), 1);
  }
  void TearDown() override {
    runner.reset();
    (void)testing::runOutPendingTimers(clock);
    container.reset();
  }

  void advance(Millis by) {
    for (Millis done{0}; done < by; done += Millis(10)) {
      clock.advance(Millis(10));
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    }
  }
  // Runs `task`, moving the clock 10 ms at a time until it ends; the fake time it took.
  template <class T>
  std::pair<std::optional<T>, Millis> timed(QCoro::Task<T> task) {
    const Millis began = clock.monotonic();
    testing::Outcome<T> out = testing::start(std::move(task));
    for (int i = 0; i < 4000 && !out->has_value(); ++i) advance(Millis(10));
    return {*out, clock.monotonic() - began};
  }

  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<DeviceCommandRunner> runner;
  bool slowStop = false;
  int stops = 0;
};

TEST_F(DeviceCommandWaits, DisconnectAnswersAfterThreeSecondsWhenTheDisconnectLingers) {
  struct Case {
    bool slow;
    bool completed;
    Millis atLeast;
    Millis below;
  };
  for (const Case& c : {Case{true, false, Millis(3000), Millis(3100)}, Case{false, true, Millis(0), Millis(100)}}) {
    slowStop = c.slow;
    const int stopsBefore = stops;
    const auto [answer, took] =
        timed(DeviceCommandRunnerAccess::handleCommand(*runner, Json{{"command", "disconnectSession"}}));
    ASSERT_TRUE(answer.has_value()) << "slow " << c.slow;
    EXPECT_EQ(json::readBool(*answer, "ok"), true) << json::dump(*answer);
    EXPECT_EQ(json::readBool(*answer, "disconnected"), true);
    EXPECT_EQ(json::readBool(*answer, "completed"), c.completed) << "slow " << c.slow;
    EXPECT_GE(took, c.atLeast) << "slow " << c.slow;
    EXPECT_LT(took, c.below) << "slow " << c.slow;
    EXPECT_EQ(stops, stopsBefore + 1) << "the disconnect itself ran once";
    advance(Millis(11000));  // the lingering stop ends
  }
}

TEST_F(DeviceCommandWaits, TheConnectionsWaitGivesUpAfterFiftyChecks) {
  int checks = 0;
  const auto [gaveUp, took] = timed(DeviceCommandRunnerAccess::waitWhile(*runner, [&checks] {
    ++checks;
    return true;  // a list that never finishes loading
  }));
  ASSERT_TRUE(gaveUp.has_value());
  EXPECT_FALSE(*gaveUp) << "it reports giving up";
  EXPECT_EQ(checks, DeviceCommandRunner::kConnectionsChecks);
  EXPECT_GE(took, DeviceCommandRunner::kConnectionsPoll * DeviceCommandRunner::kConnectionsChecks);
  EXPECT_LT(took, DeviceCommandRunner::kConnectionsPoll * (DeviceCommandRunner::kConnectionsChecks + 1));

  // The saved list loads on the next turn: the commands go on at once.
  const auto [listed, listTook] = timed(DeviceCommandRunnerAccess::handleCommand(*runner, Json{{"command", "connections"}}));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(json::readBool(*listed, "ok"), true) << json::dump(*listed);
  EXPECT_LT(listTook, DeviceCommandRunner::kConnectionsPoll * 2);
}

}  // namespace
}  // namespace wendrake
