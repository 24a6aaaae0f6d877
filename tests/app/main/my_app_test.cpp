/*
 * Checks the start-up order, the choice of home tab and the debug switches by calling their
 * functions directly, then mounts MyApp to see how it restores a saved route around sign-in,
 * shares and links. The fixture gives the app a scripted session, so a test decides each status
 * itself, and its hooks record panes, shares, flushes and resamples. Preferences, the initial
 * share and the command-line link must be set before open(), while showAuth() works only after it,
 * as it goes through the mounted container. The remaining tests cover messages about damaged
 * settings and the overlays that pages share.
 */
#include <gtest/gtest.h>

#include "app/main/app_startup.h"
#include "app/main/my_app.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/auth/login_gate.h"
#include "app/screens/home_screen.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "app/services/navigation/address_bar.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_overlay_look.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/storage/unavailable_preference_backend.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/overlay_look.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Only the names are read; no step is run. The whole list is compared, so a step that is added,
// dropped or moved fails here until the expected order is changed with it.
TEST(AppStartup, RunsTheServicesInTheFixedOrderAndStartsTheRootLast) {
  const StartupSequence sequence = appStartupSequence({});
  EXPECT_EQ(sequence.names(),
            (QStringList{"image cache limits", "native core", "licences", "version", "curated texts",
                         "diagnostic switch", "phone diagnostic log", "debug console lines", "telemetry", "native core report", "data usage", "toolkit error hook", "preference migrations",
                         "fault injection", "saved route", "root component",
                         "post-frame sweep"}));
}

// Tabs 0 to 3 come back as stored, and values outside that range, such as 4 and -1, become 0. A
// home route with a central mode also gives 0, even with tab 2 stored. A terminal route gives 0
// when there is a navigator and a connection id.
TEST(RestoredHomeTab, StoredTabsComeBackAsThemselves) {
  struct Case {
    const char* type;
    qint64 tab;
    std::optional<QString> connectionId;
    std::optional<QString> centralMode;
    bool navigator;
    int expected;
  };
  const Case cases[] = {
      {"home", 0, {}, {}, true, 0},
      {"home", 1, {}, {}, true, 1},
      {"home", 2, {}, {}, true, 2},
      {"home", 3, {}, {}, true, 3},
      {"home", 4, {}, {}, true, 0},
      {"home", -1, {}, {}, true, 0},
      {"home", 2, {}, QString("workItems"), true, 0},
      {"terminal", 3, QString("c1"), {}, true, 0},
      // Without a navigator a terminal route falls back to its stored tab.
      {"terminal", 3, QString("c1"), {}, false, 3},
      // A terminal record without a connection is a home route.
      {"terminal", 2, {}, {}, true, 2},
  };
  for (const Case& c : cases) {
    SavedRoute route;
    route.type = QString::fromLatin1(c.type);
    route.tabIndex = c.tab;
    route.connectionId = c.connectionId;
    route.centralTabMode = c.centralMode;
    EXPECT_EQ(restoredHomeTab(route, c.navigator), c.expected) << c.type << " " << c.tab;
  }
}

// Enabling accepts "1" and "TRUE" but not "yes". A port that is absent, empty or not a number
// gives the default port, and an absent or empty instance gives "default".
TEST(RootEnvironment, DebugSwitchesFallBackToTheirDefaults) {
  struct Case {
    const char* control;
    const char* port;
    const char* instance;
    bool enabled;
    int expectedPort;
    const char* expectedInstance;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, 17654, "default"},
      {"TRUE", "9000", "lab", true, 9000, "lab"},
      {"1", "", "", true, 17654, "default"},
      {"yes", "port", nullptr, false, 17654, "default"},
  };
  for (const Case& c : cases) {
    // A null pointer removes the variable while an empty string sets it to nothing. These are
    // different states of the environment, and the table covers both.
    auto set = [](const char* name, const char* value) {
      if (value) qputenv(name, value);
      else qunsetenv(name);
    };
    set("WENDRAKE_DEBUG_CONTROL", c.control);
    set("WENDRAKE_DEBUG_PORT", c.port);
    set("WENDRAKE_DEBUG_INSTANCE", c.instance);
    EXPECT_EQ(debugControlEnabled(), c.enabled) << (c.control ? c.control : "absent");
    EXPECT_EQ(debugControlPort(), c.expectedPort);
    EXPECT_EQ(debugControlInstance(), QString::fromLatin1(c.expectedInstance));
  }
  // The environment belongs to the whole process. Left in place, the values would reach later
  // tests, one of which expects the instance "default".
  qunsetenv("WENDRAKE_DEBUG_CONTROL");
  qunsetenv("WENDRAKE_DEBUG_PORT");
  qunsetenv("WENDRAKE_DEBUG_INSTANCE");
}

// Lets a test publish a session state directly, where the real notifier would arrive at it through
// the hub. The hub address it is built with is empty.
class AppScriptedAuth final : public AuthNotifier {
 public:
  explicit AppScriptedAuth(SecureStoreBridge& store)
      : AuthNotifier(Deps{.secureStore = &store, .hubUrl = [] { return QString(); }}) {}
  void show(AuthState state) { setState(std::move(state)); }
};

// Mounts the app over stores kept in memory. The stores belong to the fixture and not to the app,
// so a test can drop the app and open another one on the same or on replaced data.
class MyAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10nSource::instance().resetForTesting();
    spawn(L10nSource::instance().load(), "load tables");
    clock_.flush();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    hooks_.sharePayloads = [this] { return &shares_; };
    // initialShare_ is read when the app asks for it, so setting it before open() is enough and
    // the hooks need not be rebuilt for each case.
    hooks_.initialShare = [this]() -> QCoro::Task<std::optional<Json>> { co_return initialShare_; };
    hooks_.openShareTarget = [this](Navigator&, const Json& payload) { sharesShown_.push_back(payload); };
    hooks_.flushTerminalUsage = [this](const QString& reason) { flushes_ << reason; };
    hooks_.resampleNetwork = [this] { ++resamples_; };
    hooks_.startDeviceCommands = [this](MyApp&, const QString& instance, int, bool) { dispatcher_ = instance; };
    hooks_.version = [] { return QStringLiteral("UNKNOWN"); };
    hooks_.buildNumber = []() -> std::optional<int> { return std::nullopt; };
  }

  // The app is dropped first, because its overrides hold raw pointers to prefs_ and secure_ and
  // its hooks capture this fixture. The command-line link and the text tables are process-wide and
  // would otherwise carry over into the next test.
  void TearDown() override {
    harness_.reset();
    DeepLinkService::setCommandLineLink(std::nullopt);
    L10nSource::instance().resetForTesting();
  }

  // Stores a list with this one connection in its saved JSON form, replacing an earlier list. It
  // has to be called before open() for the app to load it at start-up.
  void saveConnection(const QString& id) {
    Json list = Json::array();
    list.push_back(Json{{"id", id.toStdString()},
                        {"name", "Laptop"},
                        {"createdAt", "2026-01-01T00:00:00.000"},
                        {"hubNodeName", "laptop"}});
    ASSERT_TRUE(prefs_->setString(QString::fromLatin1(kConnectionsPreferenceKey), QString::fromStdString(list.dump())).ok());
  }

  // Each call makes a new container with its own scripted notifier, so a status shown to an
  // earlier app does not carry over and showAuth() must be called again. The route is what the app
  // is told was saved; nullopt means there was none.
  void open(std::optional<SavedRoute> route) {
    RouteApplyHooks apply;
    apply.setHomeTab = [](ProviderContainer& c, qint64 tab) { c.read(currentTabProvider).setTab(static_cast<int>(tab)); };
    apply.connectionNodeKey = [](ProviderContainer&, const QString&) -> std::optional<QString> { return std::nullopt; };
    apply.openPane = [this](Navigator&, ProviderContainer&, const PaneOpenRequest& request) { opened_.push_back(request); };
    harness_ = std::make_unique<testing::WidgetHarness>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs_.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
        overrideWith(authProvider, [this](Ref&) { return std::make_unique<AppScriptedAuth>(secure_); }),
        overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
        overrideWithValue(rootComponentHooksProvider, hooks_),
        overrideWithValue(routeApplyHooksProvider, apply),
        // The home screen's dot would otherwise start the real hub link.
        overrideWithValue(homeHubPhaseProvider, HubPhase::disconnected),
    });
    app_ = harness_->mount(new MyApp(std::move(route), harness_->container()));
  }

  // Frames, the restore's 100 ms polls and the store's turns.
  void run(Millis total) {
    // Settles, then advances by 20 ms, and settles once more after the loop so the effects of the
    // last step are in. 100 ms is five steps, and 3500 ms is 175 steps, which leaves room for
    // about 35 of the polls.
    for (Millis t{0}; t < total; t += 20ms) {
      harness_->settle();
      clock_.advance(20ms);
    }
    harness_->settle();
  }

  int tab() { return harness_->container().state(currentTabProvider); }

  // The session as the hub decided it; the holder's own restore has run by then.
  void showAuth(AuthStatus status) {
    AuthState state{.status = status, .accountId = QStringLiteral("a1"), .deviceId = QStringLiteral("d1")};
    // A saved session is claimed for signingIn and authenticated; other statuses, such as revoked,
    // have none. The cast below relies on open() having overridden authProvider with
    // AppScriptedAuth.
    state.hasSavedSession = status == AuthStatus::authenticated || status == AuthStatus::signingIn;
    static_cast<AppScriptedAuth&>(harness_->container().read(authProvider)).show(state);
  }

  // What the account's record does after a sign-in: its machine comes back.
  void bringBackMachine() {
    Connection back;
    back.id = QStringLiteral("c1");
    back.name = QStringLiteral("Laptop");
    back.hubNodeName = QStringLiteral("laptop");
    (void)testing::start(harness_->container().read(connectionsProvider).add(back));
  }

  // A gate may exist in the widget tree while hidden, so its presence alone is not enough.
  // Visibility is judged relative to app_, which makes the result independent of whether the
  // window itself is on screen.
  bool loginGateShown() {
    for (LoginGate* gate : app_->findChildren<LoginGate*>()) {
      if (gate->isVisibleTo(app_)) return true;
    }
    return false;
  }

  // The stored tab is 2 on purpose. Tests that restore this route expect tab 0, so they would
  // notice if the tab of a terminal record were used as well.
  static SavedRoute terminalRoute(const QString& connectionId) {
    SavedRoute route;
    route.type = QString::fromLatin1(SavedRoute::kTerminal);
    route.tabIndex = 2;
    route.connectionId = connectionId;
    route.sessionName = QStringLiteral("main");
    route.windowIndex = 1;
    route.paneId = QStringLiteral("%3");
    return route;
  }

  // Destruction runs from the bottom up, so harness_ goes before the stores, streams and lists its
  // hooks refer to, and the clock goes last.
  FakeClock clock_;
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  RootComponentHooks hooks_;
  Stream<Json> shares_;
  std::optional<Json> initialShare_;
  std::vector<Json> sharesShown_;
  std::vector<PaneOpenRequest> opened_;
  QStringList flushes_;
  int resamples_ = 0;
  QString dispatcher_;
  std::unique_ptr<testing::WidgetHarness> harness_;
  // Points into the mounted tree and is stale after harness_.reset() until open() sets it again.
  MyApp* app_ = nullptr;
};

TEST_F(MyAppTest, WithoutASavedRouteShowsTheFirstTabAndOpensNothing) {
  open(std::nullopt);
  // Much longer than the other waits, so a pane opened late by the restore's polling would still
  // be caught.
  run(3500ms);
  EXPECT_EQ(tab(), 0);
  EXPECT_TRUE(opened_.empty());
  ASSERT_NE(app_->navigator(), nullptr);
  EXPECT_EQ(appNavigator(), app_->navigator());
  EXPECT_EQ(app_->windowTitle(), QStringLiteral("Wendrake"));
  EXPECT_EQ(dispatcher_, QStringLiteral("default"));
}

TEST_F(MyAppTest, SavedHomeTabIsRestoredUnchanged) {
  SavedRoute route;
  route.tabIndex = 3;
  open(route);
  run(200ms);
  EXPECT_EQ(tab(), 3);
  // The record is checked as well as the visible tab, since restoring must not overwrite the saved
  // route with another tab.
  EXPECT_EQ(harness_->container().state(routeRestorationProvider).tabIndex, 3);
}

TEST_F(MyAppTest, SavedTerminalRouteReopensItsPaneOnceConnectionsHaveLoaded) {
  saveConnection(QStringLiteral("c1"));
  open(terminalRoute(QStringLiteral("c1")));
  // Gives the notifier time to finish its own restore, so the status shown next is the last word
  // and is not replaced by it.
  run(100ms);
  showAuth(AuthStatus::authenticated);
  run(1500ms);
  // The saved record holds tab 2, yet the home screen stays on its first tab, because the place
  // being restored is the pane opened above it.
  EXPECT_EQ(tab(), 0);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].connectionId, QStringLiteral("c1"));
  EXPECT_EQ(opened_[0].sessionName, QStringLiteral("main"));
  EXPECT_EQ(opened_[0].windowIndex, 1);
  EXPECT_EQ(opened_[0].paneId, QStringLiteral("%3"));
  EXPECT_EQ(opened_[0].reason, QStringLiteral("route-restore"));
  EXPECT_TRUE(app_->routeOverridden());
}

// Each case takes away one condition for reopening the pane: the connection is not known, a link
// came with the launch, or a share did. In all three the home screen must stay on tab 0, and only
// the share case may show a share target.
TEST_F(MyAppTest, SavedTerminalRouteGivesWayToUnknownConnectionsSharesAndDeepLinks) {
  struct Case {
    const char* what;
    bool knownConnection;
    bool pendingLink;
    bool initialShare;
    size_t sharesShown;
  };
  const Case cases[] = {
      {"unknown connection", false, false, false, 0},
      {"pending initial deep link", true, true, false, 0},
      {"initial share", true, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opened_.clear();
    sharesShown_.clear();
    // Dropping the app before the store is replaced keeps it from using a pointer to a store that
    // no longer exists.
    harness_.reset();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    if (c.knownConnection) saveConnection(QStringLiteral("c1"));
    // The setting is process-wide, so cases without a link clear it explicitly. The link names a
    // server that is not saved, so it cannot produce an open request of its own, and the list must
    // stay empty.
    DeepLinkService::setCommandLineLink(c.pendingLink ? std::optional<QString>(QStringLiteral("wendrake://open?server=elsewhere"))
                                                      : std::nullopt);
    initialShare_ = c.initialShare ? std::optional<Json>(Json{{"text", "hello"}}) : std::nullopt;
    open(terminalRoute(QStringLiteral("c1")));
    run(3500ms);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(sharesShown_.size(), c.sharesShown);
    EXPECT_EQ(tab(), 0);
  }
}

// A pane opened before the session's fate is known sat over the sign-in gate, saying
// its machine could not be found; the gate must be what a refused session shows.
TEST_F(MyAppTest, SavedPaneWaitsForTheSessionAndOpensAfterSignInIfItsMachineIsStillThere) {
  struct Case {
    const char* what;
    AuthStatus outcome;
    bool machineAfterSignIn;
    size_t opened;
  };
  // machineAfterSignIn is read only on the refused path. In the restored case the machine is in
  // the saved list from the start and does not have to come back.
  const Case cases[] = {
      {"session restored", AuthStatus::authenticated, true, 1},
      {"refused, then signed in", AuthStatus::revoked, true, 1},
      {"refused, machine gone after sign-in", AuthStatus::revoked, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opened_.clear();
    harness_.reset();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    saveConnection(QStringLiteral("c1"));
    open(terminalRoute(QStringLiteral("c1")));
    run(100ms);
    showAuth(AuthStatus::signingIn);
    // 3.5 seconds of signing in must open nothing, though the connection is saved and known. The
    // wait for the session is therefore not cut short by a time limit within that span.
    run(3500ms);
    EXPECT_TRUE(opened_.empty()) << "nothing is opened while the session is being restored";
    showAuth(c.outcome);
    run(500ms);
    if (c.outcome != AuthStatus::authenticated) {
      EXPECT_TRUE(opened_.empty());
      EXPECT_TRUE(loginGateShown());
      // A depth of 1 means that only the home page is on the navigator, so no page lies over the
      // gate.
      EXPECT_EQ(app_->navigator()->depth(), 1);
      ASSERT_TRUE(app_->resumeRoute().has_value()) << "the place is kept for after the sign-in";
      // The refused session took the account's machines with it.
      EXPECT_FALSE(harness_->container().read(connectionsProvider).getById(QStringLiteral("c1")));
      // The sign-in is announced before the machine returns, which is the harder order: the app
      // has to keep the route until the connection appears instead of giving up at the first look.
      showAuth(AuthStatus::authenticated);
      if (c.machineAfterSignIn) bringBackMachine();
      run(2500ms);
    }
    // With the machine gone the 2.5 seconds pass without an open request. The kept route must be
    // cleared in both outcomes, or the pane could still open at some later moment.
    ASSERT_EQ(opened_.size(), c.opened);
    if (c.opened) {
      EXPECT_EQ(opened_[0].connectionId, QStringLiteral("c1"));
      EXPECT_EQ(opened_[0].paneId, QStringLiteral("%3"));
    }
    EXPECT_FALSE(app_->resumeRoute().has_value());
  }
}

// A session revoked while a page is open: the gate comes up at once, and the pane
// the user was on opens again after the sign-in.
TEST_F(MyAppTest, ARevokedSessionTakesThePagesDownToTheGateAndSignInReturnsToThePane) {
  saveConnection(QStringLiteral("c1"));
  open(std::nullopt);
  run(100ms);
  showAuth(AuthStatus::authenticated);
  run(100ms);
  (void)harness_->container().read(routeRestorationProvider).saveTerminalRoute(QStringLiteral("c1"), QStringLiteral("main"), 1,
                                                                         QStringLiteral("%3"));
  // The page is pushed by hand because the openPane hook only records requests. Together with the
  // terminal route saved above, it puts the app in the state of a user looking at that pane: depth
  // 2, the home page and this one.
  auto* page = new QWidget;
  (void)app_->navigator()->push(page, QStringLiteral("terminal"));
  run(100ms);
  ASSERT_EQ(app_->navigator()->depth(), 2);

  showAuth(AuthStatus::revoked);
  // 100 ms is all the app gets to take the page down and show the gate. A pane request at this
  // point would be wrong, as nobody is signed in.
  run(100ms);
  EXPECT_EQ(app_->navigator()->depth(), 1);
  EXPECT_TRUE(loginGateShown());
  EXPECT_TRUE(opened_.empty());

  showAuth(AuthStatus::authenticated);
  bringBackMachine();
  run(500ms);
  // The app was opened without a saved route, so the pane asked for here can only come from the
  // route recorded while the session was alive.
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].connectionId, QStringLiteral("c1"));
  EXPECT_EQ(opened_[0].sessionName, QStringLiteral("main"));
  EXPECT_EQ(opened_[0].paneId, QStringLiteral("%3"));
}

TEST_F(MyAppTest, LifecycleFlushesOnPauseAndResamplesOnResume) {
  open(std::nullopt);
  run(100ms);
  // The window system may move the real lifecycle meanwhile, so each call is measured
  // on its own.
  flushes_.clear();
  app_->didChangeAppLifecycleState(AppLifecycleState::paused);
  // The list is compared as a whole, so the pause must flush once and with exactly this reason.
  EXPECT_EQ(flushes_, QStringList{"app_lifecycle"});
  // The counter may already have moved, so the checks compare with a value taken just before each
  // call: no change for inactive, exactly one more for resumed.
  int resamples = resamples_;
  app_->didChangeAppLifecycleState(AppLifecycleState::inactive);
  EXPECT_EQ(resamples_, resamples);
  // Signed out: the refresh check and the resample run, the location step does not.
  flushes_.clear();
  resamples = resamples_;
  app_->didChangeAppLifecycleState(AppLifecycleState::resumed);
  EXPECT_EQ(resamples_, resamples + 1);
  EXPECT_TRUE(flushes_.isEmpty());
  run(100ms);
}

TEST_F(MyAppTest, ShareArrivingLaterShowsTheShareTarget) {
  open(std::nullopt);
  run(100ms);
  // Sent through the stream after start-up, unlike initialShare_, which the app asks for once it
  // opens. Both must reach the same hook, and this one also marks the route as overridden.
  shares_.add(Json{{"text", "later"}});
  run(300ms);
  ASSERT_EQ(sharesShown_.size(), 1u);
  EXPECT_EQ(sharesShown_[0]["text"], "later");
  EXPECT_TRUE(app_->routeOverridden());
}


// The user learns once, over the window, that settings cannot be kept or were reset.
TEST_F(MyAppTest, TellsOnceWhenSettingsCannotBeSavedOrWereReset) {
  const struct {
    const char* name;
    // A factory and not a finished backend, because PreferenceStore::open() takes ownership and
    // each case needs its own.
    std::function<std::unique_ptr<PreferenceBackend>()> backend;
    std::optional<QString> shows;  // a part of the message; none: no message
  } cases[] = {
      {"a working store", [] { return std::make_unique<MemoryPreferenceBackend>(); }, std::nullopt},
      {"an unopenable file",
       [] { return std::make_unique<UnavailablePreferenceBackend>(QStringLiteral("disk I/O error (sqlite 10)")); },
       QStringLiteral("Settings cannot be saved: disk I/O error (sqlite 10)")},
      {"a damaged file moved aside",
       [] {
         // The disk holds the report that the next open will give, so it is filled in before the
         // backend is built on it. The message must then name the place the damaged file was moved
         // to.
         auto disk = std::make_shared<MemoryPreferenceBackend::Disk>();
         disk->nextReport = PreferenceOpenReport{true, QStringLiteral("/prefs/preferences.sqlite.damaged-7"),
                                                 QStringLiteral("file is not a database (sqlite 26)")};
         return std::make_unique<MemoryPreferenceBackend>(disk);
       },
       QStringLiteral("/prefs/preferences.sqlite.damaged-7")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening still yields a store when the backend is unavailable, so value() holds in all three
    // cases and the app learns of the trouble from the store, not from a failed start.
    prefs_ = std::move(PreferenceStore::open(c.backend()).value());
    open(std::nullopt);
    run(200ms);
    OverlayHost* overlay = OverlayHost::of(app_);
    const SnackBar* shown = overlay ? overlay->snackBars().current() : nullptr;
    if (!c.shows) {
      EXPECT_EQ(shown, nullptr);
    } else {
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->text.contains(*c.shows)) << shown->text.toStdString();
      // An empty queue shows that the message was given once, with no second copy waiting behind
      // the visible one.
      EXPECT_EQ(overlay->snackBars().queued(), 0);
      // It stays long enough to be read, then goes for good.
      run(5000ms);
      // The bar must still be up after about 5.2 seconds and gone after about 11.2. The queue is
      // checked again at the end, so a repeat lined up in the meantime would also fail.
      EXPECT_NE(overlay->snackBars().current(), nullptr);
      run(6000ms);
      EXPECT_EQ(overlay->snackBars().current(), nullptr);
      EXPECT_EQ(overlay->snackBars().queued(), 0);
    }
    harness_.reset();
  }
}

TEST_F(MyAppTest, SheetsOpenedFromAnyPageFindTheAppsOverlayHost) {
  // The terminal's control sheet, history menu and session picker look their host up
  // from their own widget; with none they did not open at all in the running program.
  open(std::nullopt);
  run(100ms);
  QWidget* page = nullptr;
  // Picks the first visible widget without child widgets, a leaf of the tree. The lookup has to
  // climb from there through its parents, as it would for a widget inside a page.
  for (QWidget* w : app_->findChildren<QWidget*>()) {
    if (w->isVisible() && w->findChildren<QWidget*>().isEmpty()) {
      page = w;
      break;
    }
  }
  ASSERT_NE(page, nullptr);
  OverlayHost* host = OverlayHost::of(page);
  ASSERT_NE(host, nullptr);
  // The host must be the app's own, a direct child of app_, and not one that belongs to some page
  // and would go away with it.
  EXPECT_EQ(host->parentWidget(), app_);
  auto* content = new QWidget;
  // The bare widget has no content to give it a size, so a fixed one makes sure the sheet has
  // something to lay out.
  content->setFixedSize(200, 80);
  (void)host->showModalBottomSheet(content, SheetOptions{});
  harness_->settle();
  EXPECT_TRUE(content->isVisible());
  OverlayHost::close(content);
  harness_.reset();
}

TEST_F(MyAppTest, OverlaysFollowTheThemeWhenDarkModeChanges) {
  open(std::nullopt);
  run(100ms);
  EXPECT_EQ(OverlayLook::current(), overlayLookFor(AppTheme::dark()));
  auto* host = new OverlayHost(&harness_->window());
  auto* content = new QWidget;
  content->setFixedSize(300, 120);
  host->showDialog(content);
  harness_->settle();
  QWidget* dialog = harness_->find(QStringLiteral("dialog"));
  ASSERT_NE(dialog, nullptr);
  // A point 8 pixels in from the left edge at half height, meant to hit the dialog's own surface.
  // It is taken once and used again after the theme change, so the two colours come from the same
  // place.
  const QPoint inside = dialog->mapTo(&harness_->window(), QPoint(8, dialog->height() / 2));
  EXPECT_EQ(harness_->window().grab().toImage().pixelColor(inside), QColor(0x1A, 0x1A, 0x21));

  (void)testing::start(harness_->container().read(settingsProvider).setDarkMode(false));
  run(100ms);
  // Both the shared look and the pixels are checked, since a new look could be set while a dialog
  // that is already open keeps its old colours.
  EXPECT_EQ(OverlayLook::current(), overlayLookFor(AppTheme::light()));
  EXPECT_EQ(harness_->window().grab().toImage().pixelColor(inside), QColor(0xFD, 0xFD, 0xF8))
      << "the open dialog follows";
  OverlayHost::close(content);
  harness_.reset();
  // The current look is process-wide, so it is put back to the default value for the tests that
  // follow.
  OverlayLook::setCurrent(OverlayLook{});
}

}  // namespace
}  // namespace wendrake
