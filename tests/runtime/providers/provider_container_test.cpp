/*
 * Checks how a ProviderContainer builds, shares, rebuilds and disposes of the objects its
 * providers describe. The providers are constants, and the objects belong to a container, so one
 * provider can have a separate object in each. Builds and disposals are written to the shared
 * gLog, whose order many tests compare. Some work waits for a later turn, such as dropping
 * unwatched objects and redrawing a Consumer; tests let it happen with nextTurn(). The later tests
 * cover builds that throw and the order of teardown.
 */
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QWidget>

#include "runtime/async/microtask.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/toolkit_errors.h"

namespace wendrake {
namespace {

// Shared by all the holders and providers below. SetUp() clears it, and tests clear it again when
// only what follows matters.
std::vector<std::string> gLog;

struct Counter {
  int value = 0;
  // Equality decides whether listeners hear of a new state: setting an equal Counter is not
  // announced.
  bool operator==(const Counter&) const = default;
};

class CounterNotifier : public Notifier<Counter> {
 public:
  explicit CounterNotifier(std::string name = "counter", int start = 0) : Notifier(Counter{start}), name_(std::move(name)) {
    gLog.push_back("create " + name_);
  }
  ~CounterNotifier() override { gLog.push_back("dispose " + name_); }
  void set(int v) { setState(Counter{v}); }
  void increment() { setState(Counter{state().value + 1}); }

 private:
  std::string name_;
};

// No lifetime is given, so the holder goes on a later turn once nothing watches it, unlike the
// keepAlive one below.
const NotifierProvider<CounterNotifier> counterProvider(
    "counter", [](Ref&) { return std::make_unique<CounterNotifier>(); });
const NotifierProvider<CounterNotifier> keptProvider(
    "kept", [](Ref&) { return std::make_unique<CounterNotifier>("kept"); }, Lifetime::keepAlive);

// Computed from counterProvider; rebuilt when it changes.
const Provider<bool> isEvenProvider("isEven", [](Ref& ref) {
  // Logged on each run, so that a test can count recomputations that no listener hears about.
  gLog.push_back("compute isEven");
  return ref.watch(counterProvider).value % 2 == 0;
});

// A holder that watches another holder is created again when it changes.
const NotifierProvider<CounterNotifier> doubledProvider("doubled", [](Ref& ref) {
  // The start value comes from the counter, so a rebuild at 5 starts at 10 and whatever was set on
  // the old holder is gone.
  return std::make_unique<CounterNotifier>("doubled", ref.watch(counterProvider).value * 2);
});

const NotifierProviderFamily<CounterNotifier, std::string> perHostProvider(
    "perHost", [](Ref&, const std::string& host) { return std::make_unique<CounterNotifier>(host); });

class ProviderContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog.clear(); }
  // Runs the queued microtasks by hand, which gives a test exact control over when deferred
  // disposals and rebuilds take place.
  static void nextTurn() { runPendingMicrotasks(); }
};

TEST_F(ProviderContainerTest, CreatesOnFirstUseOncePerContainer) {
  ProviderContainer a;
  ProviderContainer b;
  EXPECT_FALSE(a.exists(counterProvider));
  CounterNotifier& first = a.read(counterProvider);
  EXPECT_EQ(&first, &a.read(counterProvider));
  EXPECT_NE(&first, &b.read(counterProvider));
  // One creation for each container; the second read of a returned the same object.
  EXPECT_EQ(gLog, (std::vector<std::string>{"create counter", "create counter"}));
}

TEST_F(ProviderContainerTest, ListenersSeeEachNewRecordButNotAnEqualOne) {
  ProviderContainer c;
  std::vector<int> seen;
  // The final true calls the listener at once with the current state, which is where the leading 0
  // in seen comes from.
  auto sub = c.listen(counterProvider, [&](const Counter& s) { seen.push_back(s.value); }, true);
  c.read(counterProvider).set(1);
  c.read(counterProvider).set(1);
  c.read(counterProvider).increment();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST_F(ProviderContainerTest, ComputedValueFollowsItsDependencyAndSkipsEqualResults) {
  ProviderContainer c;
  std::vector<bool> seen;
  auto sub = c.listen(isEvenProvider, [&](const bool& even) { seen.push_back(even); });
  EXPECT_TRUE(c.read(isEvenProvider));
  c.read(counterProvider).set(1);
  c.read(counterProvider).set(3);  // still odd: recomputed, nobody told
  c.read(counterProvider).set(4);
  // The value starts as true for 0 and is not reported, since listen() was not asked for the
  // current one. 1 gives false, 3 gives false again and is not reported, 4 gives true.
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  // One run each for 0, 1, 3 and 4: an equal result silences the listeners but does not save the
  // computation.
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "compute isEven"), 4);
}

TEST_F(ProviderContainerTest, WatchingHolderIsRecreatedWhenItsDependencyChanges) {
  ProviderContainer c;
  auto sub = c.listen(doubledProvider, [](const Counter&) {});
  EXPECT_EQ(c.state(doubledProvider).value, 0);
  c.read(counterProvider).set(5);
  EXPECT_EQ(c.state(doubledProvider).value, 10);
  // The counter comes first because building doubled watches it before constructing the holder. On
  // the change the old holder is disposed before its replacement is created.
  EXPECT_EQ(gLog, (std::vector<std::string>{"create counter", "create doubled", "dispose doubled", "create doubled"}));
}

TEST_F(ProviderContainerTest, AutoDisposeWaitsForALaterTurnAndKeepAliveStays) {
  ProviderContainer c;
  {
    auto sub = c.listen(counterProvider, [](const Counter&) {});
    c.read(keptProvider);
  }
  // A watcher that takes over within the same turn keeps the holder.
  auto again = c.listen(counterProvider, [](const Counter&) {});
  nextTurn();
  EXPECT_TRUE(c.exists(counterProvider));
  again.close();
  nextTurn();
  EXPECT_FALSE(c.exists(counterProvider));
  EXPECT_TRUE(c.exists(keptProvider));

  // Read without a watcher: gone on the next turn.
  c.read(counterProvider).set(9);
  nextTurn();
  EXPECT_FALSE(c.exists(counterProvider));
  // A new holder was built for this call, so the 9 set on the old one is lost.
  EXPECT_EQ(c.state(counterProvider).value, 0);
}

// Holds itself alive through a link until close(); its value is the counter's.
class LinkedNotifier : public Notifier<Counter> {
 public:
  // Taken during the build, the link keeps the holder in the container although nobody watches it.
  explicit LinkedNotifier(Ref& ref) : link(ref.keepAliveLink()) {}
  KeepAliveLink link;
};
const NotifierProvider<LinkedNotifier> linkedProvider("linked", [](Ref& ref) { return std::make_unique<LinkedNotifier>(ref); });

// Listens to isEvenProvider with the value before each change.
struct EvenTransitions : Notifier<Counter> {
  std::vector<std::pair<std::optional<bool>, bool>> seen;
};
const NotifierProvider<EvenTransitions> evenTransitionsProvider("evenTransitions", [](Ref& ref) {
  auto holder = std::make_unique<EvenTransitions>();
  // The lambda keeps a raw pointer because the unique_ptr is handed to the container afterwards.
  // The move does not change the object's address, so the pointer stays good.
  ref.listenWithPrevious<bool>(isEvenProvider, [raw = holder.get()](const std::optional<bool>& previous, bool next) {
    raw->seen.emplace_back(previous, next);
  });
  return holder;
});

TEST_F(ProviderContainerTest, AKeepAliveLinkHoldsAnUnwatchedObjectUntilItCloses) {
  ProviderContainer c;
  c.read(linkedProvider);
  nextTurn();
  ASSERT_TRUE(c.exists(linkedProvider));
  {
    auto sub = c.listen(linkedProvider, [](const Counter&) {});
    // Closing the link is not enough while sub still watches; the holder goes when both are gone.
    c.read(linkedProvider).link.close();
    nextTurn();
    EXPECT_TRUE(c.exists(linkedProvider));  // still watched
  }
  nextTurn();
  EXPECT_FALSE(c.exists(linkedProvider));
}

TEST_F(ProviderContainerTest, ListenWithPreviousGivesTheValueBeforeEachChange) {
  ProviderContainer c;
  // Builds isEven before the transitions holder starts to listen. The next test covers the other
  // case, where listening has to build it.
  auto keep = c.listen(isEvenProvider, [](const bool&) {});
  EvenTransitions& t = c.read(evenTransitionsProvider);
  // Must come before the first nextTurn(): an unwatched holder would be dropped there and t would
  // refer to a destroyed object.
  auto hold = c.listen(evenTransitionsProvider, [](const Counter&) {});
  c.read(counterProvider).set(1);
  nextTurn();
  c.read(counterProvider).set(3);  // still odd: no change of the value
  nextTurn();
  c.read(counterProvider).set(4);
  nextTurn();
  // Three changes of the counter give two transitions: 0 to 1 turns true into false, 1 to 3
  // changes nothing, and 3 to 4 turns false into true.
  ASSERT_EQ(t.seen.size(), 2u);
  EXPECT_EQ(t.seen[0], (std::pair<std::optional<bool>, bool>{true, false}));
  EXPECT_EQ(t.seen[1], (std::pair<std::optional<bool>, bool>{false, true}));
}

// Nothing has built isEven before the holder listens to it, so listening has to compute its value.
// The first change therefore reports true as the previous value and not an empty optional.
TEST_F(ProviderContainerTest, ListenWithPreviousHasAPreviousValueForAProviderNotBuiltBefore) {
  ProviderContainer c;
  EvenTransitions& t = c.read(evenTransitionsProvider);
  auto hold = c.listen(evenTransitionsProvider, [](const Counter&) {});
  c.read(counterProvider).set(1);
  nextTurn();
  ASSERT_EQ(t.seen.size(), 1u);
  EXPECT_EQ(t.seen[0], (std::pair<std::optional<bool>, bool>{true, false}));
}

TEST_F(ProviderContainerTest, DependencyLivesWhileItsDependentDoes) {
  ProviderContainer c;
  // Nobody outside watches the counter; the watch made by isEven alone keeps it past the next
  // turn.
  auto sub = c.listen(isEvenProvider, [](const bool&) {});
  nextTurn();
  EXPECT_TRUE(c.exists(counterProvider));
  sub.close();
  nextTurn();  // the computed value goes first, then what it watched
  nextTurn();
  EXPECT_FALSE(c.exists(isEvenProvider));
  EXPECT_FALSE(c.exists(counterProvider));
}

TEST_F(ProviderContainerTest, OverridesReplaceWhatProvidersBuild) {
  class FakeCounter : public CounterNotifier {
   public:
    FakeCounter() : CounterNotifier("fake", 41) {}
  };
  ProviderContainer c({
      overrideWith(counterProvider, [](Ref&) { return std::make_unique<FakeCounter>(); }),
      overrideWithValue(isEvenProvider, false),
      overrideFamily(perHostProvider,
                     [](Ref&, const std::string& host) { return std::make_unique<CounterNotifier>("fake " + host, 7); }),
  });
  EXPECT_EQ(c.state(counterProvider).value, 41);
  EXPECT_FALSE(c.read(isEvenProvider));
  EXPECT_EQ(c.state(perHostProvider("alpha")).value, 7);
  // Overrides belong to the container they were given to; another one still builds the original,
  // which starts at 0.
  ProviderContainer plain;
  EXPECT_EQ(plain.state(counterProvider).value, 0);
}

TEST_F(ProviderContainerTest, FamilyMembersAreSeparateAndResetTogether) {
  ProviderContainer c;
  auto a = c.listen(perHostProvider("alpha"), [](const Counter&) {});
  auto b = c.listen(perHostProvider("beta"), [](const Counter&) {});
  // Asking twice for one key gives the same provider object, so the listen() calls above and the
  // reads below meet in one entry.
  EXPECT_EQ(&perHostProvider("alpha"), &perHostProvider("alpha"));
  c.read(perHostProvider("alpha")).set(3);
  EXPECT_EQ(c.state(perHostProvider("beta")).value, 0);
  // The family's address picks out its members, so there is no need to name each host.
  c.invalidateFamily(&perHostProvider);
  EXPECT_EQ(c.state(perHostProvider("alpha")).value, 0);
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "create alpha"), 2);
}

TEST_F(ProviderContainerTest, InvalidateRebuildsWatchedAndDropsUnwatched) {
  ProviderContainer c;
  std::vector<int> seen;
  auto sub = c.listen(counterProvider, [&](const Counter& s) { seen.push_back(s.value); });
  c.read(counterProvider).set(5);
  c.read(keptProvider).set(6);
  // The watched counter is rebuilt and its listener hears the 0. The kept holder has no watcher,
  // so it is dropped and built anew at its next use; keepAlive does not shield it from a reset.
  c.reset({&counterProvider, &keptProvider});
  EXPECT_EQ(c.state(counterProvider).value, 0);
  EXPECT_EQ(seen, (std::vector<int>{5, 0}));
  EXPECT_EQ(c.state(keptProvider).value, 0);
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "dispose kept"), 1);
}

TEST_F(ProviderContainerTest, DisposesInReverseCreationOrder) {
  {
    ProviderContainer c;
    c.read(keptProvider);
    c.read(doubledProvider);  // creates counter while building doubled
  }
  // A dependency is finished before the holder that watches it, so going backwards destroys each
  // dependent while what it uses still exists.
  EXPECT_EQ(gLog, (std::vector<std::string>{"create kept", "create counter", "create doubled", "dispose doubled",
                                            "dispose counter", "dispose kept"}));
}

TEST_F(ProviderContainerTest, SubscriptionOutlivingItsContainerIsHarmless) {
  ProviderSubscription sub;
  {
    ProviderContainer c;
    sub = c.listen(counterProvider, [](const Counter&) {});
  }
  // The container is already gone, so closing must not reach into it; the subscription simply
  // reports itself inactive.
  sub.close();
  EXPECT_FALSE(sub.active());
}

// cycleB names cycleA before its definition. A const object needs extern here to be declared
// without being defined.
extern const Provider<int> cycleA;
const Provider<int> cycleB("cycleB", [](Ref& ref) { return ref.watch(cycleA) + 1; });
const Provider<int> cycleA("cycleA", [](Ref& ref) { return ref.watch(cycleB) + 1; });

TEST_F(ProviderContainerTest, CycleIsAnErrorNotAHang) {
  ProviderContainer c;
  EXPECT_THROW(c.read(cycleA), std::logic_error);
  // Neither half-built entry may stay behind after the throw.
  EXPECT_EQ(c.size(), 0u);
}

TEST_F(ProviderContainerTest, ConsumerRebuildsOncePerTurnAndLetsGoWithItsWidget) {
  ProviderContainer c;
  auto widget = std::make_unique<QWidget>();
  ProviderScope::attach(widget.get(), &c);
  // The child has no scope of its own; of() finds the container through its parent.
  auto* child = new QWidget(widget.get());
  EXPECT_EQ(ProviderScope::of(child), &c);

  int renders = 0;
  // The widget is the consumer's parent, so Qt deletes the consumer along with it and there is no
  // delete in the test.
  auto* consumer = new Consumer(widget.get(), c, [&] { ++renders; });
  EXPECT_EQ(consumer->watch(counterProvider).value, 0);
  EXPECT_TRUE(consumer->watch(isEvenProvider));
  c.read(counterProvider).set(1);
  c.read(counterProvider).set(2);
  // Both changes have only marked the consumer as due; the single render comes with the next turn.
  EXPECT_EQ(renders, 0);
  nextTurn();
  EXPECT_EQ(renders, 1);

  // Deleting the widget ends the consumer's watches. isEven watches the counter too, so the
  // counter may have to wait one turn longer, hence two turns.
  widget.reset();
  nextTurn();
  nextTurn();
  EXPECT_FALSE(c.exists(counterProvider));
  EXPECT_FALSE(c.exists(isEvenProvider));
}


TEST_F(ProviderContainerTest, ConsumerRebuildThatThrowsIsReportedAndLaterRebuildsStillRun) {
  std::vector<ToolkitError> reported;
  auto previous = setToolkitErrorHandler([&](const ToolkitError& e) { reported.push_back(e); });
  ProviderContainer c;
  auto widget = std::make_unique<QWidget>();
  int renders = 0;
  auto* consumer = new Consumer(widget.get(), c, [&] {
    ++renders;
    // Only the first render throws, so a second one proves that the failure did not end the
    // consumer's watching.
    if (renders == 1) throw std::runtime_error("build broke");
  });
  consumer->watch(counterProvider);
  c.read(counterProvider).set(1);
  nextTurn();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].library, "widgets");
  EXPECT_TRUE(reported[0].exception.contains("build broke"));
  c.read(counterProvider).set(2);
  nextTurn();
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(reported.size(), 1u);
  // The handler is shared by the process and refers to the local vector, so it must be replaced
  // before the test returns.
  setToolkitErrorHandler(previous);
}

// A holder that watches the counter and changes it from one of its own operations.
class Driver : public Notifier<Counter> {
 public:
  Driver(Ref& ref, int seen) : Notifier(Counter{seen}), ref_(ref) { gLog.push_back("create driver"); }
  ~Driver() override { gLog.push_back("dispose driver"); }
  // Changing the counter makes this very holder stale in the middle of its own method. Were it
  // rebuilt at once, the next line would run on a destroyed object.
  void bump() {
    ref_.read(counterProvider).increment();
    setState(Counter{state().value + 100});  // still alive here
  }

 private:
  // Kept by reference for use after the build, so it relies on the Ref living as long as the
  // holder.
  Ref& ref_;
};
const NotifierProvider<Driver> driverProvider("driver", [](Ref& ref) {
  return std::make_unique<Driver>(ref, ref.watch(counterProvider).value);
});

TEST_F(ProviderContainerTest, HolderIsRebuiltAfterThePublishThatStaledItNotInsideIt) {
  ProviderContainer c;
  std::vector<int> seen;
  auto sub = c.listen(driverProvider, [&](const Counter& s) { seen.push_back(s.value); });
  c.read(driverProvider).bump();
  // The driver starts at 0. bump() raises the counter to 1, and then the old driver publishes 0 +
  // 100.
  EXPECT_EQ(seen, std::vector<int>{100});
  nextTurn();
  // On the next turn the new driver starts from the counter's 1, and the 100 goes with the old
  // one.
  EXPECT_EQ(seen, (std::vector<int>{100, 1}));
  EXPECT_EQ(gLog, (std::vector<std::string>{"create counter", "create driver", "dispose driver", "create driver"}));
}

// The builders below are constants without captures, so this switch has to be global. A test that
// sets it must set it back for those that follow.
bool gFailBuild = false;
const NotifierProvider<CounterNotifier> fragileProvider("fragile", [](Ref& ref) {
  // Watching comes before the throw, so even a failed build has named its dependency, and a later
  // change of the counter can bring another try.
  const int v = ref.watch(counterProvider).value;
  if (gFailBuild) throw std::runtime_error("cannot build");
  return std::make_unique<CounterNotifier>("fragile", v);
});
const Provider<int> overFragileProvider("overFragile", [](Ref& ref) { return ref.watch(fragileProvider).value; });

TEST_F(ProviderContainerTest, FailedHolderRebuildKeepsItsWatchersSafeAndRecovers) {
  ProviderContainer c;
  std::vector<int> seen;
  auto sub = c.listen(overFragileProvider, [&](const int& v) { seen.push_back(v); });
  // The rebuild during nextTurn() is not started by a read that could take its exception, so a
  // handler that ignores the error is put in place for the test.
  auto previous = setUncaughtErrorHandler([](std::exception_ptr, const char*) {});
  gFailBuild = true;
  c.read(counterProvider).set(2);
  nextTurn();
  // A read while the build still fails gets the error itself, not an outdated or missing holder.
  EXPECT_THROW(c.read(fragileProvider), std::runtime_error);
  gFailBuild = false;
  c.read(counterProvider).set(3);  // still watched: tries again and succeeds
  nextTurn();
  setUncaughtErrorHandler(previous);
  EXPECT_EQ(c.state(fragileProvider).value, 3);
  EXPECT_EQ(c.read(overFragileProvider), 3);
}

// Read at each build of tail: false gives a Tail without the kept holder, true gives one that uses
// it.
bool gWatchKept = false;
class Tail : public CounterNotifier {
 public:
  explicit Tail(CounterNotifier* kept) : CounterNotifier("tail"), kept_(kept) {}
  // Reads through a raw pointer, so the kept holder must still exist at this moment. A derived
  // destructor runs before its base's, so this entry precedes "dispose tail".
  ~Tail() override {
    if (kept_) gLog.push_back("tail saw kept at " + std::to_string(kept_->state().value));
  }

 private:
  CounterNotifier* kept_;
};
const NotifierProvider<CounterNotifier> tailProvider("tail", [](Ref& ref) {
  ref.watch(counterProvider);
  // kept is taken with read(), not watch(), and must outlive the Tail all the same.
  return std::make_unique<Tail>(gWatchKept ? &ref.read(keptProvider) : nullptr);
});

TEST_F(ProviderContainerTest, ARebuiltHolderGoesBeforeWhatItStartedToUse) {
  {
    ProviderContainer c;
    auto sub = c.listen(tailProvider, [](const Counter&) {});
    // Set after tail was first built, so kept is created later than tail's first holder. Teardown
    // by first creation alone would destroy kept too early.
    gWatchKept = true;
    c.read(counterProvider).set(1);
    c.read(tailProvider);  // rebuilt now, and takes hold of kept
    gWatchKept = false;
    // No turn runs after this, so tail is still there when the container goes and is torn down
    // with it.
    sub.close();
    gLog.clear();
  }
  ASSERT_FALSE(gLog.empty());
  EXPECT_EQ(gLog.front(), "tail saw kept at 0");
}

// The holder is read but nobody watches it; its dependency publishes, and the next use
// rebuilds it, which throws. Every way of reaching it must give the caller the error and
// leave the container usable.
TEST_F(ProviderContainerTest, FailedRebuildOfAReadButUnwatchedHolderReachesTheCallerSafely) {
  struct Case {
    const char* name;
    std::function<void(ProviderContainer&, QWidget&)> reach;
  };
  const std::vector<Case> cases = {
      {"read", [](ProviderContainer& c, QWidget&) { c.read(fragileProvider); }},
      {"listen", [](ProviderContainer& c, QWidget&) { auto sub = c.listen(fragileProvider, [](const Counter&) {}); }},
      {"widget watch",
       [](ProviderContainer& c, QWidget& w) { (new Consumer(&w, c, [] {}))->watch(fragileProvider); }},
      {"provider watch", [](ProviderContainer& c, QWidget&) { c.read(overFragileProvider); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    int reported = 0;
    // Counts errors that are reported on the side, to show that one handed to the caller is not
    // reported a second time.
    auto previous = setUncaughtErrorHandler([&](std::exception_ptr, const char*) { ++reported; });
    {
      ProviderContainer c;
      // Declared after the container, so it is destroyed first and takes its Consumer along while
      // the container still exists.
      QWidget widget;
      gFailBuild = false;
      // Keeps the counter at 1 through the turn below; unwatched, it would be dropped and start
      // again at 0.
      auto keepCounter = c.listen(counterProvider, [](const Counter&) {});
      c.read(fragileProvider);
      c.read(counterProvider).set(1);  // fragile is stale now, rebuilt on its next use
      gFailBuild = true;
      try {
        row.reach(c, widget);
        ADD_FAILURE() << "the failed rebuild did not reach the caller";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot build");
      }
      EXPECT_EQ(reported, 0);  // the caller got it; nothing else reports it again
      gFailBuild = false;
      nextTurn();
      // After the failure the container can build the holder again, from the counter's 1.
      EXPECT_EQ(c.state(fragileProvider).value, 1);
    }
    setUncaughtErrorHandler(previous);
  }
  gFailBuild = false;
}

// Watch chains for the teardown table: base <- mid (a value) <- top (a holder), a diamond
// base <- left, right <- join, and a holder that listens to mid instead of watching it.
// The values are coarse, so a small change of base recomputes them to equal values.
const NotifierProvider<CounterNotifier> chainBaseProvider(
    "chainBase", [](Ref&) { return std::make_unique<CounterNotifier>("base"); });
const Provider<int> chainMidProvider("chainMid", [](Ref& ref) {
  // A plain value has no destructor that could log, so a dispose callback stands in for it.
  ref.onDispose([] { gLog.push_back("dispose mid"); });
  // Integer division makes the steps coarse: 0 and 1 both give 0, while 20 gives 2.
  return ref.watch(chainBaseProvider).value / 10;
});
const NotifierProvider<CounterNotifier> chainTopProvider(
    "chainTop", [](Ref& ref) { return std::make_unique<CounterNotifier>("top", ref.watch(chainMidProvider)); });
const Provider<int> chainLeftProvider("chainLeft", [](Ref& ref) {
  ref.onDispose([] { gLog.push_back("dispose left"); });
  return ref.watch(chainBaseProvider).value / 10;
});
const Provider<int> chainRightProvider("chainRight", [](Ref& ref) {
  ref.onDispose([] { gLog.push_back("dispose right"); });
  return ref.watch(chainBaseProvider).value / 100;
});
const NotifierProvider<CounterNotifier> chainJoinProvider("chainJoin", [](Ref& ref) {
  return std::make_unique<CounterNotifier>("join", ref.watch(chainLeftProvider) + ref.watch(chainRightProvider));
});
const NotifierProvider<CounterNotifier> chainListenerProvider("chainListener", [](Ref& ref) {
  // Listening does not rebuild this holder when mid changes, yet it is still a use of mid and must
  // count in the teardown order.
  ref.listen(chainMidProvider, [](const int&) {});
  return std::make_unique<CounterNotifier>("listener");
});

TEST_F(ProviderContainerTest, TeardownGoesFromDependentsToTheirDependencies) {
  using Log = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(ProviderContainer&)> setup;
    Log expected;
  };
  const Log chain{"dispose top", "dispose mid", "dispose base"};
  const std::vector<Case> cases = {
      {"chain as built", [](ProviderContainer& c) { c.read(chainTopProvider); }, chain},
      {"middle recomputed to an equal value",
       [](ProviderContainer& c) {
         c.read(chainTopProvider);
         // 1 / 10 is 0 as before, so mid is computed again while top stays as it was. mid is then
         // newer than top but must still go after it.
         c.read(chainBaseProvider).set(1);
       },
       chain},
      {"bottom rebuilt under its watchers",
       [](ProviderContainer& c) {
         c.read(chainTopProvider);
         // The base is replaced while mid and top depend on it, so creation time no longer matches
         // the direction of the dependencies.
         c.invalidate(chainBaseProvider);
       },
       chain},
      {"top holder still stale",
       [](ProviderContainer& c) {
         c.read(chainTopProvider);
         // 20 / 10 is 2, a real change for mid. No turn follows, so top has not been rebuilt when
         // the container goes.
         c.read(chainBaseProvider).set(20);
       },
       chain},
      {"diamond with both sides recomputed",
       [](ProviderContainer& c) {
         c.read(chainJoinProvider);
         c.read(chainBaseProvider).set(1);
       },
       {"dispose join", "dispose right", "dispose left", "dispose base"}},
      {"listener of a recomputed value",
       [](ProviderContainer& c) {
         c.read(chainListenerProvider);
         c.read(chainBaseProvider).set(1);
       },
       {"dispose listener", "dispose mid", "dispose base"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    {
      ProviderContainer c;
      row.setup(c);
      // Drops what building and recomputing logged, so that the comparison sees the teardown
      // alone.
      gLog.clear();
    }
    EXPECT_EQ(gLog, row.expected);
  }
}

// A value that cleans up after each build and holds a subscription of its own, and a
// holder whose clean-up reads it.
const Provider<int> auditedProvider("audited", [](Ref& ref) {
  gLog.push_back("build audited");
  // Registered anew by each build. The recomputation in the test must leave one clean-up to run at
  // the end, not two.
  ref.onDispose([] { gLog.push_back("clean audited"); });
  // Comes before the counter is watched, so kept is built first and goes last.
  ref.listen(keptProvider, [](const Counter&) {});
  return ref.watch(counterProvider).value / 10;
});
const NotifierProvider<CounterNotifier> auditorProvider("auditor", [](Ref& ref) {
  ref.watch(auditedProvider);
  // Reads the value from inside the clean-up, which works only if audited is still there. The
  // container is captured by reference, as the read goes straight to it.
  ref.onDispose([&c = ref.container()] { gLog.push_back("auditor saw " + std::to_string(c.read(auditedProvider))); });
  return std::make_unique<CounterNotifier>("auditor");
});

TEST_F(ProviderContainerTest, CleanUpReadsWhatItWatchesBeforeThatGoesAndNothingComesBack) {
  {
    ProviderContainer c;
    c.read(auditorProvider);
    c.read(counterProvider).set(1);  // audited recomputed to the same value
    gLog.clear();
  }
  // The callback runs before its holder is destroyed. There is no "build audited" entry, so the
  // read was given the existing value and computed nothing.
  EXPECT_EQ(gLog, (std::vector<std::string>{"auditor saw 0", "dispose auditor", "clean audited", "dispose counter",
                                            "dispose kept"}));
}

// Reads from a clean-up while the container goes: what is still there is given, nothing
// is built again or anew, and the caller is told why.
const NotifierProvider<CounterNotifier> lateReaderProvider(
    "lateReader",
    [](Ref& ref) {
      ref.onDispose([&c = ref.container()] {
        // Logs success or the text of the error. Catching here lets the remaining attempts run and
        // keeps exceptions out of the teardown.
        auto attempt = [&](const char* what, auto&& fn) {
          try {
            fn();
            gLog.push_back(std::string("late reader got ") + what);
          } catch (const std::logic_error& e) {
            gLog.push_back(std::string("late reader refused ") + what + ": " + e.what());
          }
        };
        attempt("kept", [&] { c.read(keptProvider); });
        attempt("counter", [&] { c.read(counterProvider); });
        // Never built in this container, unlike the counter, which existed and is already gone;
        // both are refused alike.
        attempt("isEven", [&] { c.read(isEvenProvider); });
        attempt("a new listener", [&] { auto sub = c.listen(counterProvider, [](const Counter&) {}); });
        // Not wrapped in attempt(), so it must not throw. The log shows kept disposed once, after
        // the reader, and not created again.
        c.invalidate(keptProvider);
      });
      return std::make_unique<CounterNotifier>("lateReader");
    },
    Lifetime::keepAlive);

TEST_F(ProviderContainerTest, NothingIsBuiltOnceTheContainerIsGoing) {
  {
    ProviderContainer c;
    // Older than the reader, so it is still there when the reader's clean-up asks for it.
    c.read(keptProvider);
    c.read(lateReaderProvider);
    c.read(counterProvider);  // newer than the reader, so it goes first
    gLog.clear();
  }
  // The messages are compared in full. The refused listener names the counter, because that is
  // what listening would have had to build.
  EXPECT_EQ(gLog, (std::vector<std::string>{
                      "dispose counter",
                      "late reader got kept",
                      "late reader refused counter: provider container is being destroyed; not building counter",
                      "late reader refused isEven: provider container is being destroyed; not building isEven",
                      "late reader refused a new listener: provider container is being destroyed; not building counter",
                      "dispose lateReader",
                      "dispose kept",
                  }));
}

}  // namespace
}  // namespace wendrake
