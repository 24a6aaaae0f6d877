/*
 * Drives the router delegate in both directions: a change of the saved route must reach the
 * address bar, and an address from the platform must become hook calls. The saved route held by
 * the container links the two, because the tab hook writes to it and the delegate hears of its own
 * request as a saved change. Preferences live in memory and time is a fake clock, which the tests
 * flush before they read a stored route back or take the delegate down. Tests create the delegate
 * themselves, and add a navigator only where pages matter.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/providers/preferences_provider.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/services/navigation/address_bar.h"
#include "app/services/navigation/app_router.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// A home route with everything but the tab at its default, so comparing with it also checks that
// no mode or terminal field was carried along.
SavedRoute homeAt(qint64 tab) {
  SavedRoute route;
  route.tabIndex = tab;
  return route;
}

// The router over a container whose hooks record what applying a route asked for;
// selecting a tab still saves it, as the current-tab holder does.
class AppRouterTest : public ::testing::Test {
 protected:
  // The hooks capture the fixture and are handed to the container as an override, so the container
  // must not outlive the fixture.
  AppRouterTest() {
    RouteApplyHooks hooks;
    hooks.setHomeTab = [this](ProviderContainer& container, qint64 tab) {
      // The tab is recorded before it is saved, since saving may notify the delegate at once.
      tabs_.push_back(tab);
      (void)container.read(routeRestorationProvider).saveHomeTab(tab);
    };
    hooks.connectionNodeKey = [this](ProviderContainer&, const QString& id) -> std::optional<QString> {
      const auto it = nodeKeys_.find(id);
      // No node key means the connection is not known, and the router then has to leave the pane
      // closed.
      if (it == nodeKeys_.end()) return std::nullopt;
      return it->second;
    };
    hooks.openPane = [this](Navigator& navigator, ProviderContainer&, const PaneOpenRequest& request) {
      EXPECT_EQ(&navigator, delegate_->navigator());
      opened_.push_back(request);
    };
    // The container gets a bare pointer to the preferences. They are declared before it, and so
    // are destroyed after it.
    container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs_.get()), overrideWithValue(routeApplyHooksProvider, hooks)});
  }

  // Writes the route straight into the preferences, past the holder. A holder that has already
  // loaded its route needs an invalidate before it sees this.
  void storeRoute(const SavedRoute& route) {
    ASSERT_TRUE(prefs_->setString(QStringLiteral("saved_route"), QString::fromUtf8(json::dumpBytes(route.toJson()))).ok());
  }
  void makeDelegate() {
    auto bar = std::make_unique<RecordingAddressBar>();
    // The delegate owns the address bar and the fixture keeps only a borrowed pointer, which
    // dangles from the delegate's reset until the next makeDelegate.
    bar_ = bar.get();
    delegate_ = std::make_unique<WendrakeRouterDelegate>(routerDelegateDeps(*container_), std::move(bar));
  }
  // The fixture owns the navigator that the delegate builds and works with. Tests that take both
  // down reset the delegate first, and the member order does the same at the end.
  Navigator* buildNavigator() {
    navigator_.reset(delegate_->build(new QLabel(QStringLiteral("home"))));
    return navigator_.get();
  }
  RouteRestorationNotifier& holder() { return container_->read(routeRestorationProvider); }

  FakeClock clock_;
  std::unique_ptr<PreferenceStore> prefs_ =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  std::map<QString, QString> nodeKeys_;
  std::vector<qint64> tabs_;
  std::vector<PaneOpenRequest> opened_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Navigator> navigator_;
  RecordingAddressBar* bar_ = nullptr;
  std::unique_ptr<WendrakeRouterDelegate> delegate_;
};

TEST(WendrakeRouteInformationParser, UnknownUrisParseToTheDefaultRoute) {
  EXPECT_EQ(WendrakeRouteInformationParser::parse(QStringLiteral("/files")), homeAt(1));
  // The segment after the connection is empty here, so the address is not a usable pane and
  // becomes the default home route.
  EXPECT_EQ(WendrakeRouteInformationParser::parse(QStringLiteral("/pane/c1//2/%255")), homeAt(0));
  EXPECT_EQ(WendrakeRouteInformationParser::parse(QStringLiteral("/nowhere")), homeAt(0));
  EXPECT_EQ(WendrakeRouteInformationParser::restore(homeAt(2)), QStringLiteral("/activity"));
}

TEST_F(AppRouterTest, FollowsTheSavedRouteAndReportsOnlyPathChanges) {
  for (bool withNavigator : {false, true}) {
    SCOPED_TRACE(withNavigator ? "with navigator" : "without navigator");
    // Both rounds share one store and one container. Removing the key and invalidating the holder
    // makes the second round start from the default, not from the first round's last route.
    ASSERT_TRUE(prefs_->remove(QStringLiteral("saved_route")).ok());
    container_->invalidate(routeRestorationProvider);
    makeDelegate();
    if (withNavigator) buildNavigator();
    int told = 0;
    auto listening = delegate_->addListener([&] { ++told; });

    (void)holder().saveHomeTab(1);
    EXPECT_EQ(bar_->lastUri(), QStringLiteral("/files"));
    EXPECT_EQ(bar_->lastAction(), HistoryAction::push);

    // Same path, other mode: not a new route.
    SavedRoute mode = homeAt(1);
    mode.centralTabMode = QStringLiteral("workItems");
    storeRoute(mode);
    container_->invalidate(routeRestorationProvider);
    (void)holder().saveHomeTab(1);
    // The reloaded route differs in its mode alone and still maps to /files, so the count stays at
    // one.
    EXPECT_EQ(bar_->reportCount(), 1);
    // The delegate's route has no mode, although the stored one does.
    EXPECT_EQ(delegate_->currentRoute(), homeAt(1));

    (void)holder().saveTerminalRoute(QStringLiteral("c1"), QStringLiteral("main"), 2, QStringLiteral("%5"));
    // The percent sign of pane %5 is itself encoded as %25, which gives %255 in the address.
    EXPECT_EQ(bar_->lastUri(), QStringLiteral("/pane/c1/main/2/%255"));
    // With a navigator the terminal's address replaces the current history entry; without one it
    // is pushed like a tab change.
    EXPECT_EQ(bar_->lastAction(), withNavigator ? HistoryAction::replace : HistoryAction::push);
    EXPECT_TRUE(delegate_->currentRoute().isTerminal());

    (void)holder().saveHomeTab(2);
    EXPECT_EQ(bar_->lastUri(), QStringLiteral("/activity"));
    EXPECT_EQ(bar_->lastAction(), HistoryAction::push);
    // The three reports are /files, the pane and /activity. Listeners were told equally often, so
    // the change of mode was silent for them too.
    EXPECT_EQ(bar_->reportCount(), 3);
    EXPECT_EQ(told, 3);
    clock_.flush();
    delegate_.reset();
    navigator_.reset();
  }
}

// Its listen on the saved route ends with it: a route saved later reaches nothing that
// is gone (the sanitizer build fails on a router left listening).
TEST_F(AppRouterTest, ARouterThatIsGoneNoLongerFollowsTheSavedRoute) {
  makeDelegate();
  (void)holder().saveHomeTab(1);
  EXPECT_EQ(delegate_->currentRoute(), homeAt(1));
  // The container and its holder live on, so the saves below run with no delegate there to receive
  // them.
  delegate_.reset();
  (void)holder().saveHomeTab(2);
  (void)holder().saveTerminalRoute(QStringLiteral("c1"), QStringLiteral("main"), 2, QStringLiteral("%5"));
  clock_.flush();
  // Shows that the later saves really took effect, so the test did not pass merely because nothing
  // was saved.
  EXPECT_TRUE(holder().state().isTerminal());
}

TEST_F(AppRouterTest, APlatformRouteSelectsItsTabAndIsNotReportedBack) {
  makeDelegate();
  buildNavigator();
  int told = 0;
  auto listening = delegate_->addListener([&] { ++told; });

  delegate_->setNewRouteUri(QStringLiteral("/files"));
  EXPECT_EQ(delegate_->currentRoute(), homeAt(1));
  EXPECT_EQ(tabs_, std::vector<qint64>{1});
  // The tab hook's save comes back to the delegate, but its path is the one the platform has just
  // given, so there is nothing to report.
  EXPECT_EQ(bar_->reportCount(), 0);
  EXPECT_EQ(told, 1);

  // The settings path is not applied: the saved home route has none, and the router
  // shows that.
  delegate_->setNewRouteUri(QStringLiteral("/settings/privacy"));
  EXPECT_EQ(tabs_, (std::vector<qint64>{1, 3}));
  EXPECT_EQ(delegate_->currentRoute(), homeAt(3));
  // The platform gave /settings/privacy but the saved home route maps to /settings. The paths
  // differ, so this time the bar is told.
  EXPECT_EQ(bar_->lastUri(), QStringLiteral("/settings"));
  clock_.flush();
  // Read from the preferences, not from the holder, after the flush: the tab chosen by the
  // platform's address is also what a later run would load.
  EXPECT_EQ(loadSavedRoute(*prefs_), homeAt(3));
}

TEST_F(AppRouterTest, ATerminalRouteOpensItsPaneOnlyForAKnownConnectionWithANavigator) {
  // Only c1 has a node key. The second case differs from the first in its connection alone, the
  // third in its missing navigator alone.
  nodeKeys_[QStringLiteral("c1")] = QStringLiteral("node-1");
  const struct {
    const char* name;
    const char* uri;
    bool navigator;
    bool opens;
  } cases[] = {
      {"known", "/pane/c1/main/2/%255", true, true},
      {"unknown connection", "/pane/c2/main/2/%255", true, false},
      {"no navigator yet", "/pane/c1/main/2/%255", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tabs_.clear();
    opened_.clear();
    makeDelegate();
    if (c.navigator) buildNavigator();
    delegate_->setNewRouteUri(QString::fromLatin1(c.uri));
    // The home tab is selected in all three cases, so a terminal address that opens nothing still
    // leads to a defined page.
    EXPECT_EQ(tabs_, std::vector<qint64>{0});
    if (c.opens) {
      // The machine is the node key from the hook and the pane id is decoded from %255 to %5. The
      // address's other parts, main and 2, are not set in the request.
      EXPECT_EQ(opened_, (std::vector<PaneOpenRequest>{{.connectionId = QStringLiteral("c1"),
                                                        .paneId = QStringLiteral("%5"),
                                                        .machine = QStringLiteral("node-1"),
                                                        .reason = QStringLiteral("address-bar")}}));
    } else {
      EXPECT_TRUE(opened_.empty());
    }
    // Selecting the tab saved a home route, which the router now shows.
    EXPECT_EQ(delegate_->currentRoute(), homeAt(0));
    // The address given was the pane's, but the route now shown is home, so the bar is corrected
    // to "/" even when the pane opened.
    EXPECT_EQ(bar_->lastUri(), QStringLiteral("/"));
    clock_.flush();
    delegate_.reset();
    navigator_.reset();
  }
}

TEST_F(AppRouterTest, TheInitialRouteSavesAHomeRouteOverThePreviousRunsTerminal) {
  SavedRoute previous;
  previous.type = QString::fromLatin1(SavedRoute::kTerminal);
  previous.connectionId = QStringLiteral("c1");
  previous.centralTabMode = QStringLiteral("workItems");
  // Stored before anything reads the saved route provider, so the holder finds a terminal route as
  // if left by an earlier run.
  storeRoute(previous);
  ASSERT_EQ(loadSavedRoute(*prefs_), previous);

  makeDelegate();
  buildNavigator();
  delegate_->setInitialRoutePath();
  clock_.flush();
  SavedRoute expected = homeAt(0);
  // The terminal type and its connection are replaced, but the mode survives: the new home route
  // is built on the old one, not from nothing.
  expected.centralTabMode = QStringLiteral("workItems");
  EXPECT_EQ(loadSavedRoute(*prefs_), expected);
  EXPECT_EQ(delegate_->currentRoute(), homeAt(0));
  // Setting the initial route changes what is stored without adding an entry to the address bar.
  EXPECT_EQ(bar_->reportCount(), 0);
}

TEST_F(AppRouterTest, BackClosesPushedPagesAndKeepsTheShell) {
  makeDelegate();
  auto noNavigator = testing::start(delegate_->popRoute());
  clock_.flush();
  ASSERT_TRUE(noNavigator->has_value());
  // Before a navigator exists there is no page to close, and the answer is false rather than a
  // failure.
  EXPECT_FALSE(**noNavigator);
  Navigator* navigator = buildNavigator();
  EXPECT_EQ(navigator->names(), QStringList{QStringLiteral("shell")});
  // Building again returns the existing navigator and adds no second shell, so a rebuild does not
  // lose the pages on it.
  EXPECT_EQ(delegate_->build(new QLabel), navigator);
  EXPECT_EQ(navigator->depth(), 1);

  (void)navigator->push(new QLabel(QStringLiteral("sheet")), QStringLiteral("sheet"));
  auto popped = testing::start(delegate_->popRoute());
  clock_.flush();
  ASSERT_TRUE(popped->has_value());
  EXPECT_TRUE(**popped);
  EXPECT_EQ(navigator->depth(), 1);

  auto atRoot = testing::start(delegate_->popRoute());
  clock_.flush();
  ASSERT_TRUE(atRoot->has_value());
  // The shell is the last page and stays. False tells the caller that nothing was closed, where
  // closing the sheet gave true.
  EXPECT_FALSE(**atRoot);
}

}  // namespace
}  // namespace wendrake
