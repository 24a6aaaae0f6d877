#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/list_row.h"
#include "app/components/themed_text.h"
#include "app/main/my_app.h"
#include "app/providers/auth_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/auth/login_gate.h"
#include "app/screens/home_screen.h"
#include "app/screens/settings/account_auth_form.h"
#include "app/screens/settings/account_screen.h"
#include "app/screens/settings/account_status_panel.h"
#include "app/screens/settings/settings_landing.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/keychain/secure_storage.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

TEST(AccountAuthErrors, MessagesFromTheFailureText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"AuthHttpError(401): invalid_credentials", "Username or password is incorrect"},
      {"AuthHttpError(429): rate_limited", "Too many attempts. Try again in a few minutes."},
      {"AuthHttpError(400): missing_fields", "Enter all required fields"},
      {"AuthHttpError(401): invalid_setup_token", "Setup token is invalid or expired"},
      {"AuthHttpError(409): already_bootstrapped", "Wendrake already has an account here"},
      {"AuthHttpError(409): username_taken", "That username is already taken"},
      {"AuthHttpError(400): invalid_username", "Username must be 3-32 letters, numbers, dashes, or underscores"},
      {"AuthHttpError(400): password_too_short", "Password must be at least 10 characters"},
      {"AuthHttpError(418): teapot_code", "teapot_code"},
      {"transport: connection refused", "transport: connection refused"},
      {"Keyring error: No such secret collection",
       "Your system keyring is locked. Unlock it (or sign in to your desktop session) and try again."},
      {"AuthHttpError(500): Keyring", "Your system keyring is locked. Unlock it (or sign in to your desktop session) and try again."},
      {"AuthHttpError(500): ", "AuthHttpError(500): "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(authErrorMessage(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
  }
}

TEST(AccountAuthErrors, ShownTextsCarryNoSecrets) {
  EXPECT_EQ(sanitizedErrorText(QStringLiteral("failed https://ada:hunter2@hub.test/v1 with hunter2"), QStringLiteral("hunter2")),
            QStringLiteral("failed https://hub.test/v1 with •••"));
  EXPECT_EQ(sanitizedErrorText(QStringLiteral("Authorization: Bearer abc.def.ghi")), QStringLiteral("Authorization: Bearer •••"));
  EXPECT_EQ(sanitizedErrorText(QStringLiteral("token eyJhbGciOi.eyJzdWIi.sig")), QStringLiteral("token •••"));
}

TEST(ThemeMutedText, ReadableOnPageAndCardInBothThemes) {
  for (const ThemeData& theme : {AppTheme::dark(), AppTheme::light()}) {
    EXPECT_GE(contrastRatio(theme.mutedText, theme.pageBackground), 4.5) << theme.isDark();
    EXPECT_GE(contrastRatio(theme.mutedText, theme.card.color.isValid() ? theme.card.color : theme.colors.surface), 4.5);
    EXPECT_GE(contrastRatio(theme.textColor, theme.pageBackground), 7.0);
  }
}

TEST(AccountStatusPanelLook, EveryStatus) {
  struct Case {
    AuthState state;
    const char* title;
    const char* subtitle;
    ColorRole role;
  };
  const Case cases[] = {
      {{.status = AuthStatus::restoring}, "Restoring account", "Checking saved session", ColorRole::secondary},
      {{.status = AuthStatus::unauthenticated}, "Not signed in", "Sign in to connect your computers.", ColorRole::muted},
      {{.status = AuthStatus::signingIn}, "Signing in", "Connecting to Wendrake", ColorRole::secondary},
      {{.status = AuthStatus::authenticated, .accountId = QString("acct_1"), .username = QString("ada")}, "Signed in", "ada",
       ColorRole::primary},
      {{.status = AuthStatus::authenticated, .accountId = QString("acct_1")}, "Signed in", "acct_1", ColorRole::primary},
      {{.status = AuthStatus::authenticated}, "Signed in", "Account session active", ColorRole::primary},
      {{.status = AuthStatus::revoked}, "Session expired", "Sign in again to continue", ColorRole::error},
      {{.status = AuthStatus::accountRequired}, "Account required", "Sign in to Wendrake.", ColorRole::error},
  };
  for (const Case& c : cases) {
    const AccountStatusLook look = accountStatusLook(c.state);
    EXPECT_EQ(look.title, QString::fromUtf8(c.title));
    EXPECT_EQ(look.subtitle, QString::fromUtf8(c.subtitle)) << c.title;
    EXPECT_EQ(look.role, c.role) << c.title;
  }
}

TEST(FocusFlashCurve, RisesToItsPeakAtAQuarterThenFades) {
  EXPECT_DOUBLE_EQ(focusFlashOpacity(0.0), 0.0);
  EXPECT_DOUBLE_EQ(focusFlashOpacity(0.125), 0.08);
  EXPECT_DOUBLE_EQ(focusFlashOpacity(0.25), 0.16);
  EXPECT_NEAR(focusFlashOpacity(0.625), 0.08, 1e-12);
  EXPECT_DOUBLE_EQ(focusFlashOpacity(1.0), 0.0);
}

class ScriptedAuth final : public AuthNotifier {
 public:
  explicit ScriptedAuth(SecureStoreBridge& store) : AuthNotifier(Deps{.secureStore = &store, .hubUrl = [] { return QString(); }}) {}
  void show(AuthState state) { setState(std::move(state)); }
};

// A tall stand-in card, so the page must scroll to reach the sign-out button.
QWidget* tallCard() {
  auto* w = new QWidget;
  w->setMinimumHeight(1400);
  return w;
}

TEST(AccountScreenLanding, LandsOnSignOutOnceAndFlashes) {
  FakeClock clock;
  FakeSecureStore store;
  testing::WidgetHarness h({overrideWith(authProvider, [&store](Ref&) { return std::make_unique<ScriptedAuth>(store); }),
                            overrideWithValue(accountPagePartsProvider,
                                              AccountPageParts{.devicesPanel = [](const AuthState&) { return tallCard(); }})},
                           QSize(480, 600));
  auto& auth = static_cast<ScriptedAuth&>(h.container().read(authProvider));
  // The holder's own restore must not overwrite the scripted state.
  ASSERT_TRUE(testing::waitFor([&] {
    clock.flush();
    return auth.state().status != AuthStatus::restoring;
  }));
  auth.show(AuthState{.status = AuthStatus::authenticated, .accountId = QString("acct_1"), .deviceId = QString("dev_1"),
                      .username = QString("ada")});
  auto* page = h.mount(new AccountScreen(QStringLiteral("sign_out")));
  h.settle();
  FocusFlash* flash = page->landing().landing(QStringLiteral("sign_out"), h.find(QString::fromLatin1(kAccountSignOutName)));
  ASSERT_TRUE(flash->active());
  // Sampled every 10 ms: the peak of 0.16 comes 350 ms after the rise begins, and
  // nothing is left 1400 ms after it.
  int start = -1, peakAt = -1;
  double peak = 0;
  for (int ms = 0; ms <= 2000; ms += 10) {
    const double o = flash->opacity();
    if (o > 0 && start < 0) start = ms - 10;
    if (o > peak) {
      peak = o;
      peakAt = ms;
    }
    clock.advance(10ms);
    h.settle();
  }
  ASSERT_GE(start, 0);
  EXPECT_NEAR(peak, 0.16, 0.005);
  EXPECT_NEAR(peakAt - start, 350, 20);
  EXPECT_DOUBLE_EQ(flash->opacity(), 0.0);

  QScrollArea* area = page->scrollArea();
  const int rowTop = flash->mapTo(area->widget(), QPoint(0, 0)).y();
  const int expected = std::clamp(static_cast<int>(rowTop - 0.3 * (area->viewport()->height() - flash->height())),
                                  0, area->verticalScrollBar()->maximum());
  EXPECT_GT(expected, 0);
  EXPECT_NEAR(area->verticalScrollBar()->value(), expected, 1);

  // A rebuild neither scrolls nor flashes again.
  area->verticalScrollBar()->setValue(0);
  auth.show(AuthState{.status = AuthStatus::authenticated, .accountId = QString("acct_1"), .username = QString("ada2")});
  h.settle();
  clock.advance(400ms);
  h.settle();
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
  EXPECT_DOUBLE_EQ(flash->opacity(), 0.0);
  EXPECT_FALSE(h.find(QString::fromLatin1(kAccountDeviceIdRowName)));
}

TEST(AccountScreenLanding, UnknownLeafDoesNothing) {
  FakeClock clock;
  FakeSecureStore store;
  testing::WidgetHarness h({overrideWith(authProvider, [&store](Ref&) { return std::make_unique<ScriptedAuth>(store); })},
                           QSize(480, 300));
  auto& auth = static_cast<ScriptedAuth&>(h.container().read(authProvider));
  ASSERT_TRUE(testing::waitFor([&] {
    clock.flush();
    return auth.state().status != AuthStatus::restoring;
  }));
  auth.show(AuthState{.status = AuthStatus::authenticated});
  auto* page = h.mount(new AccountScreen(QStringLiteral("no_such_leaf")));
  for (int i = 0; i < 30; ++i) {
    clock.advance(16ms);
    h.settle();
  }
  EXPECT_EQ(page->scrollArea()->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(page->landing().landing(QStringLiteral("sign_out"), nullptr)->active());
}

// The form over the test hub.
class AccountFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    accounts.addUser(QStringLiteral("ada"), QStringLiteral("correct horse"));
    identity = std::make_shared<AccountDeviceIdentity>(std::make_shared<SecureStorageService>(store, false));
    identity->setHostNameForTesting(QStringLiteral("studio"));
    harness = std::make_unique<testing::WidgetHarness>(std::vector<Override>{
        overrideWith(authProvider,
                     [this](Ref&) {
                       return std::make_unique<AuthNotifier>(AuthNotifier::Deps{
                           .secureStore = &store,
                           .hubUrl = [this] { return hub.wsUrl(); },
                           .secureStorage = std::make_shared<SecureStorageService>(store, false),
                           .deviceIdentity = identity});
                     }),
        overrideWithValue(accountDeviceIdentityProvider, identity)});
    auth = &harness->container().read(authProvider);
    ASSERT_TRUE(testing::waitFor([&] { return auth->state().status == AuthStatus::unauthenticated; }));
    form = harness->mount(new AccountAuthForm);
    harness->settle();
  }

  AppTextField* field(const char* name) { return harness->find<AppTextField>(QString::fromLatin1(name)); }
  void type(const char* name, const QString& text) { field(name)->lineEdit()->setText(text); }
  void submit() { ASSERT_TRUE(harness->click(QString::fromLatin1(kAccountSubmitName))); }
  bool idle() {
    harness->settle();
    return !form->busy();
  }
  QString snack() {
    OverlayHost* host = OverlayHost::of(form);
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }

  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore store;
  std::shared_ptr<AccountDeviceIdentity> identity;
  std::unique_ptr<testing::WidgetHarness> harness;
  AuthNotifier* auth = nullptr;
  AccountAuthForm* form = nullptr;
};

TEST_F(AccountFormTest, FieldChecksAndWhatIsSent) {
  type(kAccountPasswordFieldName, QStringLiteral("pw"));
  submit();
  harness->settle();
  EXPECT_EQ(field(kAccountUsernameFieldName)->error(), QStringLiteral("Enter a username"));
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/auth/login")).empty());

  type(kAccountUsernameFieldName, QStringLiteral("  ada  "));
  type(kAccountPasswordFieldName, QStringLiteral("   "));
  submit();
  harness->settle();
  EXPECT_EQ(field(kAccountPasswordFieldName)->error(), QStringLiteral("Enter a password"));
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/auth/login")).empty());

  // Trimmed user name, password as typed: the hub refuses " correct horse" with its blank.
  type(kAccountPasswordFieldName, QStringLiteral(" correct horse"));
  // The answer waits on the test clock, so the form is still busy below however
  // fast the loopback hub is.
  accounts.delayNext(QStringLiteral("/v1/auth/login"), Millis(1000));
  submit();
  EXPECT_TRUE(form->busy());
  // Busy: the mode control, the button and Enter do nothing.
  ASSERT_TRUE(harness->click(QString::fromLatin1(kAccountModeSignUpName)));
  EXPECT_EQ(form->mode(), AccountFormMode::login);
  submit();
  Q_EMIT field(kAccountPasswordFieldName)->lineEdit()->returnPressed();
  // The clock moves only once the hub holds the request, and only by its delay: moved
  // on while a loaded machine is slow to connect, it would run out the time-outs.
  ASSERT_TRUE(testing::waitFor([&] {
    clock.advance(Millis(0));
    return hub.requestsTo(QStringLiteral("/v1/auth/login")).size() == 1u;
  }));
  clock.advance(Millis(1000));
  ASSERT_TRUE(testing::waitFor([&] {
    clock.advance(Millis(0));
    return idle();
  }));
  const auto requests = hub.requestsTo(QStringLiteral("/v1/auth/login"));
  ASSERT_EQ(requests.size(), 1u);
  const Json body = requests[0].json().value_or(Json::object());
  EXPECT_EQ(body.value("username", ""), "ada");
  EXPECT_EQ(body.value("password", ""), " correct horse");
  EXPECT_EQ(snack(), QStringLiteral("Username or password is incorrect"));
}

TEST_F(AccountFormTest, DeviceNamingStep) {
  accounts.scriptNext(QStringLiteral("/v1/auth/login"), peers::HubResponse::error(409, QStringLiteral("device_name_required")));
  type(kAccountUsernameFieldName, QStringLiteral("ada"));
  type(kAccountPasswordFieldName, QStringLiteral("correct horse"));
  submit();
  ASSERT_TRUE(testing::waitFor([&] { return idle() && form->deviceNaming(); }));
  EXPECT_TRUE(harness->find(QString::fromLatin1(kAccountNamingStepName))->isVisible());
  EXPECT_EQ(field(kAccountDeviceNameFieldName)->text(), QStringLiteral("studio ") + runningSystemName());
  EXPECT_EQ(harness->find<AppButton>(QString::fromLatin1(kAccountSubmitName))->text(), QStringLiteral("Register device"));

  type(kAccountDeviceNameFieldName, QStringLiteral("   "));
  submit();
  harness->settle();
  EXPECT_EQ(field(kAccountDeviceNameFieldName)->error(), QStringLiteral("Enter a device name"));
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/login")).size(), 1u);

  type(kAccountDeviceNameFieldName, QStringLiteral("  Desk  "));
  submit();
  ASSERT_TRUE(testing::waitFor([&] { return idle() && auth->state().status == AuthStatus::authenticated; }));
  EXPECT_FALSE(form->deviceNaming());
  EXPECT_EQ(accounts.devicesSeen().back().deviceName, QStringLiteral("Desk"));
}

TEST_F(AccountFormTest, AFailedSignInLeavesThePasswordNowhere) {
  QStringList lines;
  const LogSink previous = setConsoleSink([&lines](LogLevel, const QString& line) { lines << line; });
  const QString secret = QStringLiteral("zebra-Quokka-8813");
  accounts.scriptNext(QStringLiteral("/v1/auth/login"), peers::HubResponse::error(500, secret));
  type(kAccountUsernameFieldName, QStringLiteral("ada"));
  type(kAccountPasswordFieldName, secret);
  submit();
  ASSERT_TRUE(testing::waitFor([&] { return idle() && !snack().isEmpty(); }));
  setConsoleSink(previous);
  EXPECT_FALSE(snack().contains(secret)) << snack().toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  for (QWidget* w : harness->window().findChildren<QWidget*>()) {
    EXPECT_FALSE(w->accessibleName().contains(secret));
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_FALSE(label->text().contains(secret));
    }
  }
  // The field is emptied when the form goes.
  QString last = QStringLiteral("unchanged");
  QObject::connect(field(kAccountPasswordFieldName)->lineEdit(), &QLineEdit::textChanged,
                   [&last](const QString& text) { last = text; });
  delete form;
  form = nullptr;
  EXPECT_TRUE(last.isEmpty());
}

// The app's root over the test hub, through the real widgets.
class AccountEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    L10nSource::instance().resetForTesting();
    spawn(L10nSource::instance().load(), "load tables");
    clock.flush();
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  }
  void TearDown() override {
    harness.reset();
    L10nSource::instance().resetForTesting();
  }

  void open(bool dark) {
    ASSERT_TRUE(prefs->setBool(QStringLiteral("settings_dark_mode"), dark).ok());
    harness = std::make_unique<testing::WidgetHarness>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWith(authProvider,
                     [this](Ref&) {
                       return std::make_unique<AuthNotifier>(AuthNotifier::Deps{
                           .secureStore = &secure,
                           .hubUrl = [this] { return hub.wsUrl(); },
                           .secureStorage = std::make_shared<SecureStorageService>(secure, false)});
                     }),
        overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
        overrideWithValue(homeHubPhaseProvider, HubPhase::disconnected),
    }, QSize(900, 760));
    app = harness->mount(new MyApp(std::nullopt, harness->container()));
    run(2000ms);
  }

  void run(Millis total) {
    for (Millis t{0}; t < total; t += 20ms) {
      harness->settle();
      clock.advance(20ms);
    }
    harness->settle();
  }
  template <class F>
  bool until(F done) {
    for (int i = 0; i < 300; ++i) {
      run(20ms);
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
  }
  AccountAuthForm* visibleForm() {
    // The form has no meta-object of its own: found by name, then cast.
    for (QWidget* w : harness->window().findChildren<QWidget*>(QStringLiteral("accountAuthForm"))) {
      if (auto* f = dynamic_cast<AccountAuthForm*>(w); f && f->isVisible()) return f;
    }
    return nullptr;
  }
  AppTextField* fieldIn(QWidget* w, const char* name) { return w->findChild<AppTextField*>(QString::fromLatin1(name)); }
  AuthStatus status() { return harness->container().state(authProvider).status; }

  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<testing::WidgetHarness> harness;
  MyApp* app = nullptr;
};

TEST_F(AccountEndToEnd, SignUpSignOutSignIn) {
  open(true);
  ASSERT_TRUE(until([&] { return visibleForm() != nullptr; }));
  harness->renderToPng(QStringLiteral("gate_dark"));
  AccountAuthForm* form = visibleForm();
  ASSERT_TRUE(form->findChild<QWidget*>(QString::fromLatin1(kAccountModeSignUpName)));
  QTest::mouseClick(form->findChild<QWidget*>(QString::fromLatin1(kAccountModeSignUpName)), Qt::LeftButton);
  EXPECT_EQ(form->mode(), AccountFormMode::signup);
  fieldIn(form, kAccountUsernameFieldName)->lineEdit()->setText(QStringLiteral("newbie"));
  fieldIn(form, kAccountPasswordFieldName)->lineEdit()->setText(QStringLiteral("long enough pw"));
  auto* create = form->findChild<AppButton*>(QString::fromLatin1(kAccountSubmitName));
  EXPECT_EQ(create->text(), QStringLiteral("Create account"));
  QTest::mouseClick(create, Qt::LeftButton);
  ASSERT_TRUE(until([&] { return status() == AuthStatus::authenticated && !visibleForm(); }));

  // The settings tab's account card opens the account page with "Sign out".
  ASSERT_TRUE(until([&] {
    if (!harness->find(QString::fromLatin1(kSettingsAccountCardName))) harness->click(homeTabItemName(3));
    else harness->click(QString::fromLatin1(kSettingsAccountCardName));
    return harness->find(QString::fromLatin1(kAccountSignOutName)) &&
           harness->find(QString::fromLatin1(kAccountSignOutName))->isVisible();
  }));
  harness->renderToPng(QStringLiteral("account_signed_in"));
  ASSERT_TRUE(harness->click(QString::fromLatin1(kAccountSignOutName)));
  ASSERT_TRUE(until([&] { return status() == AuthStatus::unauthenticated && visibleForm(); }));

  form = visibleForm();
  fieldIn(form, kAccountUsernameFieldName)->lineEdit()->setText(QStringLiteral("newbie"));
  fieldIn(form, kAccountPasswordFieldName)->lineEdit()->setText(QStringLiteral("long enough pw"));
  QTest::mouseClick(form->findChild<AppButton*>(QString::fromLatin1(kAccountSubmitName)), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return status() == AuthStatus::authenticated && !visibleForm(); }));
}

// Darkest-against-lightest: the contrast of the most distinct pixel of a text
// against the page colour.
double textContrast(QWidget& window, QWidget* text, const QColor& page) {
  const QImage image = window.grab(QRect(text->mapTo(&window, QPoint(0, 0)), text->size())).toImage();
  double best = 1.0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) best = std::max(best, contrastRatio(image.pixelColor(x, y), page));
  }
  return best;
}

TEST_F(AccountEndToEnd, GateMutedTextFollowsTheThemeAtRunTime) {
  open(true);
  ASSERT_TRUE(until([&] { return visibleForm() != nullptr; }));
  for (bool dark : {true, false}) {
    if (!dark) {
      spawn(harness->container().read(settingsProvider).setDarkMode(false), "switch theme");
      run(200ms);
      harness->renderToPng(QStringLiteral("gate_light"));
    }
    const ThemeData theme = harness->container().read(appThemeProvider);
    ASSERT_EQ(theme.isDark(), dark);
    for (const char* name : {kBrandTaglineName, kSignInEachDeviceName}) {
      QWidget* text = harness->find(QString::fromLatin1(name));
      ASSERT_TRUE(text) << name;
      EXPECT_GE(textContrast(harness->window(), text, theme.pageBackground), 4.5) << name << " dark=" << dark;
    }
  }
}

}  // namespace
}  // namespace wendrake
