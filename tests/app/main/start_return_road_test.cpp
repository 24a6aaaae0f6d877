// A second start, whole: the root component with the home screen and the real
// session, hub link and saved lists over the test hub, with the pane of the last run
// saved and its refresh token refused. Driven as a user does: what is on screen is
// read from the widgets, the sign-in form is typed into.
#include <gtest/gtest.h>

#include <QPointer>
#include <QLineEdit>
#include <QTest>

#include "app/components/progress_spinner.h"
#include "app/main/my_app.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/screens/auth/login_gate.h"
#include "app/screens/home_screen.h"
#include "app/screens/settings/account_auth_form.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/services/keychain/secure_storage.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "app/services/navigation/saved_route.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/navigator.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class StartReturnRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub_.listen(), 0);
    L10nSource::instance().resetForTesting();
    spawn(L10nSource::instance().load(), "load tables");
    clock_.flush();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    hooks_.sharePayloads = [] { return nullptr; };
    hooks_.initialShare = []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    hooks_.openShareTarget = [](Navigator&, const Json&) {};
    hooks_.flushTerminalUsage = [](const QString&) {};
    hooks_.resampleNetwork = [] {};
    hooks_.startDeviceCommands = [](MyApp&, const QString&, int, bool) {};
    hooks_.version = [] { return QStringLiteral("UNKNOWN"); };
    hooks_.buildNumber = []() -> std::optional<int> { return std::nullopt; };
  }

  void TearDown() override {
    harness_.reset();
    (void)testing::runOutPendingTimers(clock_);
    DeepLinkService::setCommandLineLink(std::nullopt);
    L10nSource::instance().resetForTesting();
  }

  // What the first run left: its machine, the pane it had open and its session.
  void firstRunLeft(const QString& refreshToken) {
    Json list = Json::array();
    list.push_back(Json{{"id", "c1"},
                        {"name", "Laptop"},
                        {"createdAt", "2026-01-01T00:00:00.000"},
                        {"hubNodeName", "laptop"}});
    ASSERT_TRUE(prefs_->setString(QString::fromLatin1(kConnectionsPreferenceKey), QString::fromStdString(list.dump())).ok());
    secure_.entries()[QStringLiteral("account_refresh_token")] = SecureStorageService::encodeValue(refreshToken);
    saved_.type = QString::fromLatin1(SavedRoute::kTerminal);
    saved_.tabIndex = 0;
    saved_.connectionId = QStringLiteral("c1");
    saved_.sessionName = QStringLiteral("demo");
    saved_.windowIndex = 0;
    saved_.paneId = QStringLiteral("%1");
  }

  void start() {
    harness_ = std::make_unique<testing::WidgetHarness>(
        std::vector<Override>{
            overrideWithValue(preferenceStoreProvider, prefs_.get()),
            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
            overrideWithValue(hubUrlProvider, hub_.wsUrl()),
            overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
            overrideWithValue(rootComponentHooksProvider, hooks_),
        },
        QSize(1000, 700));
    app_ = harness_->mount(new MyApp(saved_, harness_->container()));
  }

  // Frames, timers and loopback I/O, 20 ms of the fake clock at a time, until `done`
  // or `limit` of fake time.
  bool runUntil(const std::function<bool()>& done, Millis limit) {
    for (Millis t{0}; t <= limit; t += 20ms) {
      harness_->settle();
      if (done()) return true;
      clock_.advance(20ms);
    }
    return false;
  }

  // The gate has no meta-object of its own, so a search by type would take any widget.
  LoginGate* visibleGate() {
    for (QWidget* widget : app_->findChildren<QWidget*>()) {
      auto* gate = dynamic_cast<LoginGate*>(widget);
      if (gate && gate->isVisible()) return gate;
    }
    return nullptr;
  }

  bool homeTabsShown() {
    for (const char* name : {kHomeDesktopLayoutName, kHomeBottomBarName}) {
      auto* w = app_->findChild<QWidget*>(QString::fromLatin1(name));
      if (w && w->isVisible()) return true;
    }
    return false;
  }

  AuthStatus authStatus() { return harness_->container().state(authProvider).status; }

  // The gate builds its form anew as the session moves on: the form may be gone.
  static bool namingShown(const QPointer<QWidget>& form) {
    if (!form) return false;
    auto* step = form->findChild<QWidget*>(QString::fromLatin1(kAccountNamingStepName));
    return step && step->isVisible();
  }

  bool somethingAnimates() {
    if (MotionClock::instance().isRunning()) return true;
    for (QWidget* widget : app_->findChildren<QWidget*>()) {
      auto* spinner = dynamic_cast<ProgressSpinner*>(widget);
      if (spinner && spinner->turning()) return true;
    }
    return false;
  }

  FakeClock clock_;
  peers::TestHub hub_;
  peers::HubAccounts accounts_{hub_};
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  RootComponentHooks hooks_;
  SavedRoute saved_;
  std::unique_ptr<testing::WidgetHarness> harness_;
  MyApp* app_ = nullptr;
};

TEST_F(StartReturnRoad, ARefusedSessionOpensOnTheSignInFormAndSigningInGoesHome) {
  accounts_.addUser(QStringLiteral("demo"), QStringLiteral("demo-pass"));
  // The peers of the first run are gone: this hub never issued the stored token.
  firstRunLeft(QStringLiteral("rt-of-another-hub"));
  start();

  ASSERT_TRUE(runUntil([&] { return visibleGate() != nullptr && authStatus() == AuthStatus::revoked; }, 2000ms))
      << "status " << authStatusName(authStatus()).toStdString();
  EXPECT_EQ(app_->navigator()->depth(), 1) << "no pane page over the gate";
  EXPECT_FALSE(hub_.requestsTo(QStringLiteral("/v1/auth/refresh")).empty());
  // Waiting for the user costs nothing: nothing turns or moves.
  (void)runUntil([] { return false; }, 1000ms);
  EXPECT_FALSE(somethingAnimates());
  EXPECT_EQ(app_->navigator()->depth(), 1);

  // The form's classes carry no meta-object of their own: they are found by name.
  QPointer<QWidget> form = visibleGate()->findChild<QWidget*>(QStringLiteral("accountAuthForm"));
  ASSERT_NE(form, nullptr);
  auto* user = form->findChild<QWidget*>(QString::fromLatin1(kAccountUsernameFieldName))->findChild<QLineEdit*>();
  auto* password = form->findChild<QWidget*>(QString::fromLatin1(kAccountPasswordFieldName))->findChild<QLineEdit*>();
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  QTest::keyClicks(user, QStringLiteral("demo"));
  QTest::keyClicks(password, QStringLiteral("demo-pass"));
  QTest::keyClick(password, Qt::Key_Return);
  // A first sign-in on this install may ask for the device's name first.
  (void)runUntil([&] { return authStatus() == AuthStatus::authenticated || namingShown(form); }, 3000ms);
  if (namingShown(form)) {
    auto* name = form->findChild<QWidget*>(QString::fromLatin1(kAccountDeviceNameFieldName))->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("desk"));
    QTest::keyClick(name, Qt::Key_Return);
  }
  ASSERT_TRUE(runUntil([&] { return homeTabsShown(); }, 3000ms)) << "status " << authStatusName(authStatus()).toStdString();
  // The machine of the last run is not this account's: once the returning machine has
  // had its time to merge, the app stays home.
  (void)runUntil([] { return false; }, 3000ms);
  EXPECT_EQ(visibleGate(), nullptr);
  EXPECT_EQ(app_->navigator()->depth(), 1);
  EXPECT_FALSE(app_->resumeRoute().has_value());
}

}  // namespace
}  // namespace wendrake
