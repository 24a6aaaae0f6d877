// A container listen handed to a service as a plain Subscription: it hears each change
// until it is cancelled, dropped or replaced, and ending it after its container is gone
// touches nothing.
#include "app/providers/provider_subscription_seam.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// Makes setState callable from the tests through set, starting from level 0.
class LevelNotifier final : public Notifier<int> {
 public:
  LevelNotifier() : Notifier(0) {}
  void set(int level) { setState(level); }
};

const NotifierProvider<LevelNotifier> levelProvider(
    "seamLevel", [](Ref&) { return std::make_unique<LevelNotifier>(); }, Lifetime::keepAlive);

TEST(ProviderSubscriptionSeamTest, HearsChangesUntilItEnds) {
  struct Case {
    const char* name;
    // Takes the subscription by reference, so a case can move out of it or assign over it and not
    // just call cancel().
    std::function<void(Subscription&)> end;
  };
  const std::vector<Case> cases = {
      {"cancelled", [](Subscription& s) { s.cancel(); }},
      {"dropped", [](Subscription& s) { Subscription gone = std::move(s); }},
      {"replaced", [](Subscription& s) { s = Subscription(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderContainer container;
    std::vector<int> heard;
    Subscription sub =
        listenAsSubscription(container, levelProvider, [&heard](const int& level) { heard.push_back(level); });
    container.read(levelProvider).set(1);
    container.read(levelProvider).set(2);
    c.end(sub);
    // Published after the end, so a 3 in heard would mean that the listen had outlived its
    // subscription.
    container.read(levelProvider).set(3);
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  }
}

TEST(ProviderSubscriptionSeamTest, FiresAtOnceWhenAsked) {
  ProviderContainer container;
  container.read(levelProvider).set(7);
  std::vector<int> heard;
  // The final true delivers the current value during the call: 7 was set before the listen and
  // nothing is set afterwards, yet heard holds 7. In the first test, which leaves the argument
  // out, the starting 0 is not heard.
  Subscription sub = listenAsSubscription(
      container, levelProvider, [&heard](const int& level) { heard.push_back(level); }, true);
  EXPECT_EQ(heard, (std::vector<int>{7}));
}

TEST(ProviderSubscriptionSeamTest, EndingItAfterItsContainerIsGoneIsHarmless) {
  auto container = std::make_unique<ProviderContainer>();
  int heard = 0;
  Subscription sub = listenAsSubscription(*container, levelProvider, [&heard](const int&) { ++heard; });
  container->read(levelProvider).set(1);
  // The container goes first on purpose, so cancel() below runs with nothing left to unregister
  // from.
  container.reset();
  sub.cancel();
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(sub.active());
}

}  // namespace
}  // namespace wendrake
