/*
 * Checks how application states are translated, delivered to observers and closed off at quit. The
 * AppLifecycle instance is shared by the whole process, so tests move it with inject() and record
 * what arrives through a Subscription. Handling a quit leads to detached, which later Qt states
 * can't undo, while inject() can, and the fixture depends on that to reset.
 */
#include <vector>

#include <gtest/gtest.h>
#include <QGuiApplication>

#include "runtime/ui/app_lifecycle.h"

namespace wendrake {
namespace {

using State = AppLifecycleState;

// The lifecycle is process-wide: each test starts resumed and ends resumed.
class AppLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLifecycle::instance().inject(State::resumed); }
  void TearDown() override { AppLifecycle::instance().inject(State::resumed); }

  std::vector<State> seen_;
  // The observer writes into this fixture, so the returned Subscription must end before the
  // fixture does. Keep it in a local, because its destruction unregisters the observer.
  Subscription observe() {
    return AppLifecycle::instance().addObserver([this](State s) { seen_.push_back(s); });
  }
};

TEST(AppLifecycleMapping, QtStatesMapOntoLifecycleStates) {
  const std::pair<Qt::ApplicationState, State> cases[] = {
      {Qt::ApplicationActive, State::resumed},
      {Qt::ApplicationInactive, State::inactive},
      {Qt::ApplicationHidden, State::hidden},
      {Qt::ApplicationSuspended, State::paused},
  };
  for (const auto& [qt, expected] : cases) EXPECT_EQ(AppLifecycle::fromQt(qt), expected) << qt;
}

TEST_F(AppLifecycleTest, QuittingPassesThroughPausedThenDetached) {
  struct Case {
    const char* name;
    State from;
    std::vector<State> delivered;
  };
  // A quit delivers only the steps still ahead: paused is skipped when it is already the current
  // state, and detached has nothing left to send.
  const std::vector<Case> cases = {
      {"resumed", State::resumed, {State::paused, State::detached}},
      {"hidden", State::hidden, {State::paused, State::detached}},
      {"already paused", State::paused, {State::detached}},
      {"already detached", State::detached, {}},
  };
  auto& lifecycle = AppLifecycle::instance();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    lifecycle.inject(tc.from);
    // Clears the last row's entries. Observing starts after the inject, so the starting state is
    // not recorded.
    seen_.clear();
    Subscription sub = observe();
    lifecycle.handleQuit();
    EXPECT_EQ(seen_, tc.delivered);
    EXPECT_EQ(lifecycle.current(), State::detached);
    lifecycle.handleApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(lifecycle.current(), State::detached) << "nothing comes back after detached";
  }
}

TEST_F(AppLifecycleTest, QuitSignalOfTheApplicationIsWired) {
  auto& lifecycle = AppLifecycle::instance();
  Subscription sub = observe();
  // Emits the signal directly, without ending the application. The call returns false if no such
  // method is found.
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_EQ(seen_, (std::vector<State>{State::paused, State::detached}));
  EXPECT_EQ(lifecycle.current(), State::detached);
}

TEST_F(AppLifecycleTest, ChangesReachObserversUntilTheyUnregister) {
  auto& lifecycle = AppLifecycle::instance();
  const Qt::ApplicationState qtBefore = QGuiApplication::applicationState();
  std::vector<State> second;
  Subscription first = observe();
  Subscription other = lifecycle.addObserver([&](State s) { second.push_back(s); });

  lifecycle.inject(State::inactive);
  // Repeating the current state must not reach observers, so seen_ holds inactive once.
  lifecycle.inject(State::inactive);
  lifecycle.handleApplicationState(Qt::ApplicationHidden);
  EXPECT_EQ(seen_, (std::vector<State>{State::inactive, State::hidden}));
  EXPECT_EQ(lifecycle.current(), State::hidden);

  first.cancel();
  lifecycle.inject(State::resumed);
  {
    // Moving the subscription into a scope ends it by destruction, the counterpart to cancel()
    // above. The second observer thus gets resumed but not paused.
    Subscription ended = std::move(other);
  }
  lifecycle.inject(State::paused);
  EXPECT_EQ(seen_, (std::vector<State>{State::inactive, State::hidden}));
  EXPECT_EQ(second, (std::vector<State>{State::inactive, State::hidden, State::resumed}));
  EXPECT_EQ(QGuiApplication::applicationState(), qtBefore) << "injected states do not go through Qt";
}

}  // namespace
}  // namespace wendrake
