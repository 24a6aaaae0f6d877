/*
 * Drives a mounted MyApp from the platform side of the deep-link channel and checks what comes
 * out: panes requested, prompts asked, snack bars shown and sign-in requests that reach a test
 * hub. The fixture's hooks record into its members, so the tests read lists and counts instead of
 * real screens. A test first prepares preferences, accounts or the launch link, then calls open(),
 * and then moves the fake clock with run() or waits with settleUntil(). OAuth attempts, text
 * tables and the command-line link are process-wide and outlive one app, so the fixture resets
 * them around the tests.
 */
#include <gtest/gtest.h>

#include "app/main/app_startup.h"
#include "app/main/my_app.h"
#include "app/providers/open_location_provider.h"
#include "app/providers/route_apply_hooks_provider.h"
#include "app/services/navigation/address_bar.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/deep_link_hooks_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/home_screen.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/services/deep_link/oauth_attempts.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/keychain/secure_storage.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "runtime/channels/messenger.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Collects console lines while it lives.
class DeepLinkLogLines {
 public:
  // The sink found in place is kept for the destructor to put back, so nested collectors must end
  // in reverse order of their creation. The installed lambda holds this object's address, so the
  // object has to stay where it was built.
  DeepLinkLogLines() : previous_(setConsoleSink([this](LogLevel, const QString& line) { lines << line; })) {}
  ~DeepLinkLogLines() { setConsoleSink(std::move(previous_)); }
  bool contains(const QString& part) const {
    for (const QString& line : lines) {
      if (line.contains(part)) return true;
    }
    return false;
  }
  // Declared before previous_, whose initialiser installs the sink. Members are built in
  // declaration order, so the list already exists when the first line can arrive.
  QStringList lines;

 private:
  LogSink previous_;
};

// The host side of the deep-link channel, the real account against the test hub,
// and a confirm seam that answers after a second of the fake clock.
class DeepLinkAcceptance : public ::testing::Test {
 protected:
  // Longer than the 100 ms that hotLink() runs. A test can therefore look at the app while the
  // prompt is still open, and then run for this long to let the answer in.
  static constexpr Millis kAnswerAfter{1000};

  void SetUp() override {
    // Comes first because open() hands the hub's address to the app. A zero result is a fatal
    // failure, after which gtest does not run the test body.
    ASSERT_NE(hub_.listen(), 0);
    L10nSource::instance().resetForTesting();
    spawn(L10nSource::instance().load(), "load tables");
    clock_.flush();
    OAuthAttempts::instance().clear();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // The app gets the address of the stream, so shares_ has to outlive it. TearDown() drops the
    // app while the fixture's members are still there.
    rootHooks_.sharePayloads = [this] { return &shares_; };
    rootHooks_.initialShare = []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    rootHooks_.openShareTarget = [](Navigator&, const Json&) {};
    rootHooks_.flushTerminalUsage = [](const QString&) {};
    rootHooks_.resampleNetwork = [] {};
    rootHooks_.startDeviceCommands = [](MyApp&, const QString&, int, bool) {};
    rootHooks_.version = [] { return QStringLiteral("UNKNOWN"); };
    rootHooks_.buildNumber = []() -> std::optional<int> { return std::nullopt; };
    linkHooks_.openPairing = [](Navigator&, const PairingRequest&) {};
    // The count goes up before the wait, so a test sees the opening at once. The task then stays
    // unfinished for a minute of the fake clock, which is how long the sheet counts as open.
    linkHooks_.openNeedsYou = [this](Navigator&) -> QCoro::Task<void> {
      ++sheetsOpened_;
      co_await delay(Millis(60'000));
    };
    // The title is recorded when the prompt opens, not when it is answered. accept_ is read before
    // the delay too, so changing it during that second no longer alters the answer.
    linkHooks_.confirm = [this](QWidget*, QString title, QString, QString) -> QCoro::Task<bool> {
      asked_ << title;
      const bool answer = accept_;
      co_await delay(kAnswerAfter);
      co_return answer;
    };
    // Answers what the app asks of its host. The call is taken by value because the handler is a
    // coroutine, whose frame then holds its own MethodCall. Methods other than the two named here
    // get notImplemented.
    host_.setMethodHandler(QString::fromLatin1(kDeepLinkChannel), [this](MethodCall call) -> QCoro::Task<MethodResult> {
      if (call.method == QLatin1String("getInitialLink")) {
        // Having no launch link is still a success, carrying an empty value; it is not an error.
        // Tests that leave initialLink_ unset take this branch.
        co_return initialLink_ ? MethodResult::success(*initialLink_) : MethodResult::success(ChannelValue());
      }
      if (call.method == QLatin1String("consumeLauncherLaunch")) co_return MethodResult::success(false);
      co_return MethodResult::notImplemented();
    });
  }

  void TearDown() override {
    // The app goes first, because it was given raw pointers to prefs_, secure_ and host_ and hooks
    // that capture this fixture.
    harness_.reset();
    // A sheet still open waits out its minute: on a fake clock that goes with the test
    // it would never end, nor free what its coroutines hold.
    (void)testing::runOutPendingTimers(clock_);
    OAuthAttempts::instance().clear();
    DeepLinkService::setCommandLineLink(std::nullopt);
    L10nSource::instance().resetForTesting();
  }

  // Writes the list in its stored JSON form, replacing the list saved before, so a call must come
  // before the app loads its connections. The node name is fixed to "laptop", the same node the
  // tree fixtures and the unread pane use, which is what ties them to this connection.
  void saveConnection(const QString& id, const QString& name) {
    Json list = Json::array();
    list.push_back(Json{{"id", id.toStdString()},
                        {"name", name.toStdString()},
                        {"createdAt", "2026-01-01T00:00:00.000"},
                        {"hubNodeName", "laptop"}});
    ASSERT_TRUE(prefs_->setString(QString::fromLatin1(kConnectionsPreferenceKey), QString::fromStdString(list.dump())).ok());
  }

  // Leaves a stored session behind as if the user had signed in during an earlier run. Call it
  // before open(); the tests that need the session then wait until the status is authenticated.
  void signedInBefore() {
    accounts_.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    secure_.entries()[QStringLiteral("account_refresh_token")] =
        SecureStorageService::encodeValue(accounts_.seedSession(QStringLiteral("ada")));
  }

  // Builds a fresh container and app over the fixture's stores, so a second call after
  // harness_.reset() acts like a restart with the same saved data. With withHost false the
  // platform channels carry a null host. Stores, hooks and the launch link have to be prepared
  // before this call.
  void open(bool withHost = true) {
    RouteApplyHooks apply;
    apply.setHomeTab = [](ProviderContainer& c, qint64 tab) { c.read(currentTabProvider).setTab(static_cast<int>(tab)); };
    apply.connectionNodeKey = [](ProviderContainer&, const QString&) -> std::optional<QString> { return std::nullopt; };
    // Requests made through the route hooks go to opened_, while those made through the location
    // hooks go to locationsOpened_. Keeping the two lists apart shows which path a link took.
    apply.openPane = [this](Navigator&, ProviderContainer&, const PaneOpenRequest& request) { opened_.push_back(request); };
    harness_ = std::make_unique<testing::WidgetHarness>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs_.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
        overrideWithValue(hubUrlProvider, hub_.wsUrl()),
        overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
        overrideWithValue(rootComponentHooksProvider, rootHooks_),
        overrideWithValue(routeApplyHooksProvider, apply),
        overrideWithValue(homeHubPhaseProvider, HubPhase::disconnected),
        overrideWithValue(platformChannelsProvider, PlatformChannels{withHost ? &host_ : nullptr, nullptr}),
        overrideWithValue(deepLinkHooksProvider, linkHooks_),
        overrideWithValue(openLocationHooksProvider, locationHooks()),
    });
    app_ = harness_->mount(new MyApp(std::nullopt, harness_->container()));
  }

  // Starts from the neutral set and replaces one hook, so opening a location leaves a record
  // instead of a page. The coroutine ends at once, so the caller is not held up.
  OpenLocationHooks locationHooks() {
    OpenLocationHooks hooks = neutralOpenLocationHooks();
    hooks.openPane = [this](QWidget*, PaneOpenRequest request) -> QCoro::Task<void> {
      locationsOpened_.push_back(std::move(request));
      co_return;
    };
    return hooks;
  }

  // Frames, timers and real loopback I/O, 20 ms of the fake clock at a time.
  void run(Millis total) {
    // Settling before each advance lets posted work arm its timers before time moves, and the
    // settle after the loop picks up what the last advance released. The total is rounded up to
    // whole steps: 100 ms is five steps, 1500 ms is 75, and 50 ms would be three.
    for (Millis t{0}; t < total; t += 20ms) {
      harness_->settle();
      clock_.advance(20ms);
    }
    harness_->settle();
  }

  // For results that depend on real loopback traffic, whose duration the fake clock does not know.
  // The clock is advanced by zero, so waiting here brings a pending prompt answer or an open sheet
  // no nearer to its end. Returns the result of waitFor(), so callers assert on it.
  bool settleUntil(const std::function<bool()>& done) {
    return testing::waitFor([&] {
      harness_->settle();
      clock_.advance(Millis(0));
      return done();
    });
  }

  // Sends a link to the running app on the inbound channel, which is separate from the one the app
  // uses to question the host. The reply is not awaited. The 100 ms run is enough for the link to
  // be acted on, yet leaves a prompt it opened unanswered.
  void hotLink(const QString& text) {
    MethodCall call{.method = QStringLiteral("onDeepLink"), .arguments = ChannelValue(text)};
    const QString channel = QString::fromLatin1(kDeepLinkInboundChannel);
    (void)testing::start(host_.invokeMethod(channel, std::move(call)));
    run(100ms);
  }

  // Null means either that the app has no overlay host or that no bar is showing. The pointer
  // refers to the overlay's own entry, so ask again after the clock has moved instead of keeping
  // it.
  const SnackBar* snack() {
    OverlayHost* overlay = OverlayHost::of(app_);
    return overlay ? overlay->snackBars().current() : nullptr;
  }

  // Counts what the hub has received since the last clearRequests(). Tests that loop over several
  // cases clear first, or the second case would include requests of the first.
  size_t redemptions() const { return hub_.requestsTo(QStringLiteral("/v1/auth/oauth/session")).size(); }
  AuthStatus authStatus() { return harness_->container().state(authProvider).status; }

  // Members are destroyed in reverse order, so the clock outlives everything that may hold a
  // timer, and harness_ near the end goes before the stores and hooks it points to. accounts_ is
  // built from hub_ and has to follow it.
  FakeClock clock_;
  peers::TestHub hub_;
  peers::HubAccounts accounts_{hub_};
  FakeSecureStore secure_;
  Messenger host_;
  std::unique_ptr<PreferenceStore> prefs_;
  RootComponentHooks rootHooks_;
  DeepLinkHooks linkHooks_;
  Stream<Json> shares_;
  std::optional<QString> initialLink_;
  bool accept_ = false;
  QStringList asked_;
  int sheetsOpened_ = 0;
  std::vector<PaneOpenRequest> opened_;
  std::vector<PaneOpenRequest> locationsOpened_;
  std::unique_ptr<testing::WidgetHarness> harness_;
  // Set by open() and stale once harness_ is reset, until the next open().
  MyApp* app_ = nullptr;
};

// The link names the server by its display name, "Laptop", while the request must carry the id
// "c1", so the saved list has to be loaded before the link can be resolved. The window stays a
// name and "pane=2" arrives as the index 2.
TEST_F(DeepLinkAcceptance, TheLaunchLinkOpensItsPaneOnceConnectionsHaveLoaded) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("Laptop"));
  initialLink_ = QStringLiteral("wendrake://open?server=Laptop&session=main&window=editor&pane=2");
  open();
  run(1500ms);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].connectionId, QStringLiteral("c1"));
  EXPECT_EQ(opened_[0].sessionName, QStringLiteral("main"));
  EXPECT_EQ(opened_[0].deepLinkWindowName, QStringLiteral("editor"));
  EXPECT_EQ(opened_[0].deepLinkPaneIndex, 2);
  EXPECT_EQ(opened_[0].reason, QStringLiteral("deep-link"));
  EXPECT_EQ(snack(), nullptr) << "the connection was found, not looked up before the list loaded";
  EXPECT_TRUE(app_->initialLinkHandled());

  // The same link arriving hot afterwards is the launch link again: suppressed.
  DeepLinkLogLines log;
  hotLink(*initialLink_);
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(log.contains(QStringLiteral("Duplicate deep link suppressed")));
}

// A start link handled before the machine's tree had been applied was dropped: its
// card stayed closed and nothing attached, even after the tree came. It must open its
// pane whatever the order, and say why when the pane never turns up.
TEST_F(DeepLinkAcceptance, AStartLinkToAPaneOpensItOnceTheTreeHasItWhateverTheOrder) {
  const QList<testing::FixtureMachine> withPane{testing::FixtureMachine{
      .node = QStringLiteral("laptop"),
      .nodeIp = QStringLiteral("10.0.0.5"),
      .hostId = QStringLiteral("h1"),
      .sessions = {testing::FixtureSession{
          .name = QStringLiteral("bb"),
          .windows = {testing::FixtureWindow{.index = 0, .name = QStringLiteral("sh"),
                                             .panes = {testing::FixturePane{.id = QStringLiteral("%1"), .active = true}}}}}}}};
  // A separate copy with one changed pane id. The machine, session and window still match the
  // link, so the one thing wrong in this tree is that pane "%1" is absent.
  QList<testing::FixtureMachine> withoutPane = withPane;
  withoutPane[0].sessions[0].windows[0].panes[0].id = QStringLiteral("%7");
  struct Case {
    const char* what;
    bool treeAtRegister;
    std::optional<QList<testing::FixtureMachine>> treeLater;  // pushed 3 s in
    bool opens;
    const char* snackPart;
  };
  // The two failing cases expect different messages: one when no tree has come at all, the other
  // when a tree came and lacks the pane. A single general message would not pass both.
  const Case cases[] = {
      {"tree before the link", true, std::nullopt, true, nullptr},
      {"tree after the link", false, withPane, true, nullptr},
      {"tree never comes", false, std::nullopt, false, "has not said which panes it has"},
      {"tree without the pane", false, withoutPane, false, "Pane %1 is not on Laptop"},
  };
  // Once is enough for the four cases, because secure_ belongs to the fixture and outlives each
  // app.
  signedInBefore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The app must be gone before prefs_ is replaced below, since it was given the raw pointer to
    // the old store.
    harness_.reset();
    locationsOpened_.clear();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    saveConnection(QStringLiteral("c1"), QStringLiteral("Laptop"));
    // Numbers the snapshots of one case upwards from 1. The handler and the later push share the
    // counter, so a tree sent after another carries a higher number.
    qint64 generation = 1;
    // The handler captures c and generation by reference, so it is valid only during this pass. It
    // is set again in each pass, before the app that will register is opened.
    hub_.onMessage(QStringLiteral("client_register"), [&](const peers::HubWsMessage&) {
      std::vector<Json> replies{peers::TestHub::registerAckMessage()};
      if (c.treeAtRegister) replies.push_back(testing::hubTreeSnapshotFrame(generation++, withPane));
      return replies;
    });
    // In a query, "%25" is an encoded percent sign, so "pane=%251" names the pane "%1" as the
    // fixture has it. Writing "%1" directly would not be a valid escape.
    initialLink_ = QStringLiteral("wdloc:/terminal/pane?connection=c1&session=bb&window=0&pane=%251");
    DeepLinkLogLines log;
    open();
    (void)harness_->container().read(hubProvider);
    run(3000ms);
    if (c.treeLater) {
      // Three seconds have passed without a tree. The empty list shows that the link is being held
      // back, not opened on a guess, before the tree is pushed.
      EXPECT_TRUE(locationsOpened_.empty()) << "nothing is opened before the tree says where the pane is";
      hub_.push(testing::hubTreeSnapshotFrame(generation++, *c.treeLater));
    }
    if (c.opens) {
      run(3000ms);
      ASSERT_EQ(locationsOpened_.size(), 1u);
      EXPECT_EQ(locationsOpened_[0].connectionId, QStringLiteral("c1"));
      EXPECT_EQ(locationsOpened_[0].sessionName, QStringLiteral("bb"));
      EXPECT_EQ(locationsOpened_[0].paneId, QStringLiteral("%1"));
      EXPECT_EQ(snack(), nullptr);
    } else {
      // The app gives up after a wait of its own, so the test watches for the log line in single
      // 20 ms steps, up to 1000 of them or 20 s of the fake clock. Stopping at that line matters,
      // because the snack bar checked next is shown only for a limited time.
      for (int i = 0; i < 1000 && !log.contains(QStringLiteral("Location not opened")); ++i) run(20ms);
      EXPECT_TRUE(locationsOpened_.empty());
      ASSERT_NE(snack(), nullptr);
      EXPECT_TRUE(snack()->text.contains(QString::fromLatin1(c.snackPart))) << snack()->text.toStdString();
    }
    harness_.reset();
  }
  // The handler above refers to this test's cases.
  hub_.onMessage(QStringLiteral("client_register"),
                 [](const peers::HubWsMessage&) { return std::vector<Json>{peers::TestHub::registerAckMessage()}; });
}

// Nothing has read the saved list before the first link here, so it also covers a
// hot link that arrives while the list is still loading.
TEST_F(DeepLinkAcceptance, ARepeatedHotLinkActsOnceAndAnUnknownServerIsShownInRed) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("Laptop"));
  open();
  run(500ms);
  DeepLinkLogLines log;
  // A link without a session still leads to one open request. The second, identical link must be
  // dropped, so the list holds one entry and not two.
  hotLink(QStringLiteral("wendrake://open?server=Laptop"));
  hotLink(QStringLiteral("wendrake://open?server=Laptop"));
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(log.contains(QStringLiteral("Duplicate deep link suppressed")));

  // A different link straight after the repeated one is still acted on, so suppression goes by the
  // link itself and does not block the channel. It fails visibly and adds no request to opened_.
  hotLink(QStringLiteral("wendrake://open?server=Nowhere"));
  ASSERT_NE(snack(), nullptr);
  EXPECT_EQ(snack()->text, QStringLiteral("Server not found: Nowhere"));
  EXPECT_TRUE(snack()->isError);
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(DeepLinkAcceptance, AnUnsolicitedCodeIsRedeemedOnlyAfterTheUserAccepts) {
  // Declined runs first because both passes share secure_. An accepted sign-in could leave a
  // session there and change the state from which the other pass starts.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "declined");
    hub_.clearRequests();
    asked_.clear();
    accept_ = accept;
    accounts_.addUser(QStringLiteral("bob"), QStringLiteral("pw"));
    accounts_.addOAuthCode(QStringLiteral("code-1"), QStringLiteral("bob"));
    open();
    run(300ms);
    // The link carries no state, so it belongs to no attempt begun by this app. That is why a
    // prompt must come before the code is sent.
    hotLink(QStringLiteral("wendrake://oauth?code=code-1&provider=github"));
    EXPECT_EQ(asked_, QStringList{"Sign in from a link?"});
    EXPECT_EQ(redemptions(), 0u) << "nothing goes out while the dialog is open";
    run(kAnswerAfter);
    if (accept) {
      ASSERT_TRUE(settleUntil([&] { return authStatus() == AuthStatus::authenticated; }));
      EXPECT_EQ(redemptions(), 1u);
      run(100ms);
      ASSERT_NE(snack(), nullptr);
      EXPECT_EQ(snack()->text, QStringLiteral("Signed in"));
    } else {
      // That nothing is sent can only be shown by giving it time, so two more seconds pass after
      // the refusal before the count is read.
      run(2000ms);
      EXPECT_EQ(redemptions(), 0u);
      EXPECT_NE(authStatus(), AuthStatus::authenticated);
    }
    harness_.reset();
  }
}

TEST_F(DeepLinkAcceptance, ACodeOfAPendingAttemptIsRedeemedOnceWithItsVerifierWithoutAsking) {
  accounts_.addUser(QStringLiteral("bob"), QStringLiteral("pw"));
  // begin() leaves a pending attempt with a state and a verifier. The hub is told to expect that
  // verifier with the code, and the link returns the state, which is how the app can match the two
  // without asking.
  const OAuthAttempt attempt = OAuthAttempts::instance().begin();
  accounts_.addOAuthCode(QStringLiteral("code-2"), QStringLiteral("bob"), attempt.codeVerifier);
  open();
  run(300ms);
  DeepLinkLogLines log;
  const QString link = QStringLiteral("wendrake://oauth?code=code-2&state=") + attempt.state;
  hotLink(link);
  ASSERT_TRUE(settleUntil([&] { return authStatus() == AuthStatus::authenticated; }));
  run(100ms);
  EXPECT_TRUE(asked_.isEmpty());
  // The count shows that the code was sent once, and the body must carry the verifier of this
  // attempt, which never appeared in the link.
  const auto sent = hub_.requestsTo(QStringLiteral("/v1/auth/oauth/session"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::readQString(*sent[0].json(), "code_verifier"), attempt.codeVerifier);
  ASSERT_NE(snack(), nullptr);
  EXPECT_EQ(snack()->text, QStringLiteral("Signed in"));
  // The sign-in code is a credential, so it must not show up in the lines logged since the link
  // arrived. The collector was created just before hotLink() for that reason.
  for (const QString& line : log.lines) EXPECT_FALSE(line.contains(QStringLiteral("code-2"))) << line.toStdString();

  // The attempt is used up: the same state in another link is not trusted again.
  hotLink(QStringLiteral("wendrake://oauth?code=code-3&state=") + attempt.state);
  // accept_ is still false here, so this prompt is declined. The count below therefore stays at
  // the one request made for the first code.
  EXPECT_EQ(asked_, QStringList{"Sign in from a link?"});
  run(kAnswerAfter + 500ms);
  EXPECT_EQ(redemptions(), 1u);
}

TEST_F(DeepLinkAcceptance, WhileSignedInACodeReplacesTheSessionOnlyAfterThePrompt) {
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "declined");
    hub_.clearRequests();
    asked_.clear();
    accept_ = accept;
    signedInBefore();
    accounts_.addUser(QStringLiteral("bob"), QStringLiteral("pw"));
    // The link's state matches a pending attempt, which is enough on its own when signed out. With
    // a session in place the prompt is still required, because accepting would replace the current
    // user. Each pass begins its own attempt, so its state is pending when the link arrives.
    const OAuthAttempt attempt = OAuthAttempts::instance().begin();
    accounts_.addOAuthCode(QStringLiteral("code-4"), QStringLiteral("bob"), attempt.codeVerifier);
    open();
    ASSERT_TRUE(settleUntil([&] { return authStatus() == AuthStatus::authenticated; }));
    // The name is read only after the wait for the authenticated status, since the optional is
    // dereferenced without a check.
    const QString before = *harness_->container().state(authProvider).username;
    hotLink(QStringLiteral("wendrake://oauth?code=code-4&state=") + attempt.state);
    EXPECT_EQ(asked_, QStringList{"Replace this session?"});
    EXPECT_EQ(redemptions(), 0u);
    run(kAnswerAfter);
    if (accept) {
      // The request reaching the hub and the new name appearing in the app are separate moments,
      // so each has its own wait. Checking the name right after the first wait could still find
      // the old user.
      ASSERT_TRUE(settleUntil([&] { return redemptions() == 1u; }));
      ASSERT_TRUE(settleUntil([&] { return harness_->container().state(authProvider).username == QString("bob"); }));
    } else {
      run(1000ms);
      EXPECT_EQ(redemptions(), 0u);
      EXPECT_EQ(harness_->container().state(authProvider).username, before);
    }
    harness_.reset();
  }
}

TEST_F(DeepLinkAcceptance, AGatewayFromALinkIsStoredOnlyOnceConfirmed) {
  // The order matters: prefs_ is not renewed between the passes, so a gateway accepted first would
  // still be stored and the declined pass would find it.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "declined");
    asked_.clear();
    accept_ = accept;
    open();
    run(300ms);
    hotLink(QStringLiteral("wendrake://open?gateway_url=https%3A%2F%2Fgw.example%2Fws&gateway_token=TOKEN-1"));
    EXPECT_EQ(asked_, QStringList{"Use this gateway?"});
    // Both the store and the live settings are checked while the prompt is open, so a value
    // written early and taken back on refusal would also fail.
    EXPECT_FALSE(prefs_->contains(QStringLiteral("settings_gateway_url")));
    EXPECT_FALSE(harness_->container().state(settingsProvider).gatewayToken.has_value());
    // The 200 ms beyond the answer leave time for the settings to be written and published. The
    // percent-encoded address in the link must come out decoded, with its colon and slashes.
    run(kAnswerAfter + 200ms);
    const AppSettings& settings = harness_->container().state(settingsProvider);
    if (accept) {
      EXPECT_EQ(settings.gatewayUrl, QStringLiteral("https://gw.example/ws"));
      EXPECT_EQ(settings.gatewayToken, QStringLiteral("TOKEN-1"));
    } else {
      EXPECT_FALSE(settings.gatewayUrl.has_value());
      EXPECT_FALSE(settings.gatewayToken.has_value());
    }
    harness_.reset();
  }
  // A plain-text address elsewhere than this machine is refused without asking.
  asked_.clear();
  open();
  run(300ms);
  hotLink(QStringLiteral("wendrake://open?gateway_url=http%3A%2F%2Fgw.example&gateway_token=TOKEN-2"));
  EXPECT_TRUE(asked_.isEmpty());
  ASSERT_NE(snack(), nullptr);
  EXPECT_TRUE(snack()->isError);
  // The gateway confirmed above is still stored; the refused link changed nothing.
  EXPECT_NE(harness_->container().state(settingsProvider).gatewayToken.value_or(QString()),
            QStringLiteral("TOKEN-2"));
}

TEST_F(DeepLinkAcceptance, ASecondLauncherLaunchOpensNoSecondSheet) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("Laptop"));
  signedInBefore();
  open();
  ASSERT_TRUE(settleUntil([&] { return authStatus() == AuthStatus::authenticated; }));
  run(300ms);
  // Sends the launch call without arguments and runs 100 ms. That is far shorter than the minute a
  // sheet stays open, so repeated launches fall within the life of the first sheet.
  const auto launch = [&] {
    MethodCall call{.method = QStringLiteral("onLauncherLaunch")};
    const QString channel = QString::fromLatin1(kDeepLinkInboundChannel);
    (void)testing::start(host_.invokeMethod(channel, std::move(call)));
    run(100ms);
  };
  launch();
  EXPECT_EQ(sheetsOpened_, 0) << "nothing unread: no sheet";

  // One unread pane on the saved machine's node.
  // The saved machine, once the connections are loaded (never read from an empty answer).
  std::optional<Connection> saved;
  ASSERT_TRUE(settleUntil([&] {
    saved = harness_->container().read(connectionsProvider).getById(QStringLiteral("c1"));
    return saved.has_value();
  }));
  const Connection laptop = *saved;
  // The key "laptop:%1" joins the node and the pane id. The node equals the saved connection's
  // hubNodeName, and that connection is what the resolver is given to match the pane with.
  InsertionMap<QString, PaneStateProjection> panes;
  PaneStateProjection unread{.id = QStringLiteral("laptop:%1"), .node = QStringLiteral("laptop"),
                             .paneId = QStringLiteral("%1")};
  unread.readState = PaneReadState{.paneKey = QStringLiteral("laptop:%1"), .unread = true, .unreadSettledCount = 1};
  panes.insert(unread.id, unread);
  harness_->container().read(meshStateProvider).updateHubPaneStates(panes, PaneKeyResolver(QList<Connection>{laptop}),
                                                                    false);
  // Guards the checks that follow: with a count of zero a launch would open no sheet for the
  // reason already shown above, and the test would say nothing about repeats.
  ASSERT_EQ(harness_->container().state(meshStateProvider).unreadPaneCount(), 1);

  launch();
  EXPECT_EQ(sheetsOpened_, 1);
  launch();
  run(1000ms);
  EXPECT_EQ(sheetsOpened_, 1) << "the sheet is still open";

  // Once it is closed, the next launch may open it again.
  clock_.advance(60'000ms);
  run(100ms);
  launch();
  // Four launches give two sheets: the first had nothing unread and the third met an open sheet.
  // The last sheet is still open here, and TearDown() lets its timer run out.
  EXPECT_EQ(sheetsOpened_, 2);
}

TEST_F(DeepLinkAcceptance, WithoutAHostOnlyTheMissingChannelIsLogged) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("Laptop"));
  // Collecting starts before open(), because the line about the missing channel is written during
  // start-up. The two negative checks show that a missing host is not also reported as a failed
  // request or taken for a link.
  DeepLinkLogLines log;
  open(false);
  run(1500ms);
  EXPECT_TRUE(log.contains(QStringLiteral("Deep link channel not available")));
  EXPECT_FALSE(log.contains(QStringLiteral("Error getting initial link")));
  EXPECT_FALSE(log.contains(QStringLiteral("Initial deep link")));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(snack(), nullptr);
  EXPECT_EQ(sheetsOpened_, 0);
}

}  // namespace
}  // namespace wendrake
