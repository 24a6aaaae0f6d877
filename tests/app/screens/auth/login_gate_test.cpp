/*
 * Exercises the signed-out gate, the loading screen that precedes it and the spinner on that
 * screen. The fixture runs a real AuthNotifier against a local test hub and an in-memory store,
 * while plain labels stand in for the status panel and the form. Tests mount a widget in a
 * harness, change auth state, the message or the fake clock, then settle before looking widgets up
 * by name. Time moves only through the fake clock, which lets the stall limit be checked to the
 * millisecond.
 */
#include "app/screens/auth/login_gate.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/components/dl_text.h"
#include "app/components/progress_spinner.h"
#include "app/providers/auth_provider.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

TEST(LoginGateRules, StatusPanelShowsForRevokedOrAMeaningfulError) {
  struct Case {
    AuthStatus status;
    std::optional<QString> error;
    bool shown;
  };
  // Revoked shows the panel even with no error. The account_required code is matched after
  // trimming and ignoring case, so " Account_Required " stays hidden too, and an error of only
  // spaces counts as none.
  const Case cases[] = {
      {AuthStatus::revoked, std::nullopt, true},
      {AuthStatus::accountRequired, QStringLiteral("account_required"), false},
      {AuthStatus::accountRequired, QStringLiteral(" Account_Required "), false},
      {AuthStatus::accountRequired, QStringLiteral("code_4403"), true},
      {AuthStatus::unauthenticated, QStringLiteral("invalid_credentials"), true},
      {AuthStatus::unauthenticated, QStringLiteral("   "), false},
      {AuthStatus::unauthenticated, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loginGateShowsStatusPanel(AuthState{.status = c.status, .error = c.error}), c.shown)
        << authStatusName(c.status).toStdString() << " " << c.error.value_or(QStringLiteral("-")).toStdString();
  }
}

// Shared setup for the gate tests. The override callbacks capture the fixture and use its hub,
// store and panelStates, so the fixture must outlive every harness built from them; each harness
// is a local of the test body and is destroyed first.
class LoginGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no test runs against a hub that has no port.
    // The URL is fetched through a callback, after listening has begun.
    ASSERT_NE(hub.listen(), 0);
    accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  }

  std::vector<Override> overrides() {
    return {overrideWith(authProvider,
                         [this](Ref&) {
                           return std::make_unique<AuthNotifier>(AuthNotifier::Deps{
                               .secureStore = &store,
                               .hubUrl = [this] { return hub.wsUrl(); },
                               .secureStorage = std::make_shared<SecureStorageService>(store, false)});
                         }),
            overrideWithValue(loginGatePartsProvider, LoginGateParts{
                                                          .statusPanel =
                                                              [this](const AuthState& s) {
                                                                // Keeps each state handed to the panel builder, so a
                                                                // test can check which error reached it as well as
                                                                // that the slot is visible.
                                                                panelStates.push_back(s);
                                                                return new QLabel(QStringLiteral("status"));
                                                              },
                                                          .authForm = [] { return new QLabel(QStringLiteral("form")); },
                                                      })};
  }

  static QString textOf(testing::WidgetHarness& h, const char* name) {
    auto* text = h.find<DLText>(QString::fromLatin1(name));
    // A failed lookup gives a readable mismatch in the test output instead of a null dereference.
    return text ? text->text() : QStringLiteral("<missing>");
  }

  FakeClock clock;
  peers::TestHub hub;
  // Must stay below hub, since members are built in declaration order and this one is constructed
  // from it.
  peers::HubAccounts accounts{hub};
  FakeSecureStore store;
  std::vector<AuthState> panelStates;
};

TEST_F(LoginGateTest, WithoutSavedSessionTheSignInGateShows) {
  testing::WidgetHarness h(overrides());
  AuthNotifier& auth = h.container().read(authProvider);
  // Restoring the session finishes asynchronously. With an empty store it ends as unauthenticated,
  // and waiting for that keeps the gate from being mounted in an earlier state.
  ASSERT_TRUE(testing::waitFor([&] { return auth.state().status == AuthStatus::unauthenticated; }));
  ASSERT_EQ(auth.state().surface(), AuthSurface::signIn);

  h.mount(new LoginGate);
  h.settle();
  EXPECT_EQ(h.find<QLabel>(QString::fromLatin1(kBrandTitleName))->text(), QStringLiteral("Wendrake"));
  EXPECT_EQ(textOf(h, kBrandTaglineName),
            QStringLiteral("Continue Claude Code, Codex, and other terminal agents from any device."));
  EXPECT_EQ(textOf(h, kSignInEachDeviceName), QStringLiteral("Sign in on each device you'll use with Wendrake."));
  // The slot is looked up and dereferenced while hidden, so it has to exist even when there is no
  // status to show.
  EXPECT_FALSE(h.find(QString::fromLatin1(kAccountStatusSlotName))->isVisible());
  EXPECT_TRUE(h.find(QString::fromLatin1(kAccountAuthFormSlotName))->findChild<QLabel*>());

  // A refused sign-in puts the status card above the form.
  (void)testing::start(auth.login(QStringLiteral("ada"), QStringLiteral("wrong")));
  // The login task's handle is discarded, so its end is seen through the error appearing in the
  // state. Only ada with "pw" was registered, which makes this password a refused one.
  ASSERT_TRUE(testing::waitFor([&] { return auth.state().error.has_value(); }));
  h.settle();
  EXPECT_TRUE(h.find(QString::fromLatin1(kAccountStatusSlotName))->isVisible());
  ASSERT_FALSE(panelStates.empty());
  // The last recorded state is checked because the builder may run more than once.
  EXPECT_EQ(panelStates.back().error, QStringLiteral("invalid_credentials"));
}

TEST_F(LoginGateTest, LoadingScreenOffersSignInInsteadOnlyWithAMessage) {
  testing::WidgetHarness h(overrides());
  auto* loading = h.mount(new AuthGateLoading);
  h.settle();
  EXPECT_TRUE(h.find(QString::fromLatin1(kAuthGateSpinnerName))->isVisible());
  EXPECT_FALSE(h.find(QString::fromLatin1(kUnreachableLineName))->isVisible());

  loading->setMessage(QStringLiteral("transport: refused"));
  h.settle();
  // The fixed wording is expected here, not the raw "transport: refused" text passed in.
  EXPECT_EQ(textOf(h, kUnreachableLineName), QStringLiteral("Wendrake can't be reached — retrying."));
  EXPECT_EQ(textOf(h, kStillSignedInLineName), QStringLiteral("You're still signed in; this resumes on its own."));
  EXPECT_TRUE(h.find(QString::fromLatin1(kUnreachableLineName))->isVisible());
  auto* button = h.find(QString::fromLatin1(kSignInInsteadName));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->findChild<DLText*>()->text(), QStringLiteral("Sign in instead"));

  ASSERT_TRUE(h.click(QString::fromLatin1(kSignInInsteadName)));
  h.settle();
  EXPECT_TRUE(loading->showsSignIn());
  EXPECT_TRUE(h.find(QString::fromLatin1(kSignInEachDeviceName))->isVisible());
  // Once the form has been chosen, a later message must not pull the user back to the waiting
  // view.
  loading->setMessage(QStringLiteral("other"));
  EXPECT_TRUE(loading->showsSignIn());
}

// A restore that never finishes turned the spinner forever and offered nothing.
TEST_F(LoginGateTest, ALoadingScreenThatWaitsTooLongStopsTurningAndOffersTheSignInForm) {
  using namespace std::chrono_literals;
  testing::WidgetHarness h(overrides());
  auto* loading = h.mount(new AuthGateLoading);
  h.settle();
  auto* spinner = h.find<ProgressSpinner>(QString::fromLatin1(kAuthGateSpinnerName));
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->turning());
  // Stops one millisecond short of the limit, where the spinner must still turn and the button
  // stay hidden. The next 1 ms lands exactly on the limit, which already counts as stalled.
  clock.advance(kProgressSpinnerLimit - 1ms);
  h.settle();
  EXPECT_TRUE(spinner->turning());
  EXPECT_FALSE(h.find(QString::fromLatin1(kSignInInsteadName))->isVisible());

  clock.advance(1ms);
  h.settle();
  EXPECT_FALSE(spinner->turning()) << "it stands still";
  EXPECT_TRUE(spinner->stalled());
  EXPECT_TRUE(h.find(QString::fromLatin1(kSignInSlowLineName))->isVisible());
  EXPECT_EQ(textOf(h, kSignInSlowLineName), QStringLiteral("Signing in is taking longer than it should."));
  // The slow line and the unreachable line exclude each other: only the slow one shows while no
  // message is set, and a message swaps them.
  EXPECT_FALSE(h.find(QString::fromLatin1(kUnreachableLineName))->isVisible());
  EXPECT_TRUE(h.find(QString::fromLatin1(kSignInInsteadName))->isVisible());
  // A message that comes later says what is known instead.
  loading->setMessage(QStringLiteral("transport: refused"));
  h.settle();
  EXPECT_TRUE(h.find(QString::fromLatin1(kUnreachableLineName))->isVisible());
  EXPECT_FALSE(h.find(QString::fromLatin1(kSignInSlowLineName))->isVisible());

  // The button has to keep working after both the stall and the later message, since it is the way
  // out of this screen.
  ASSERT_TRUE(h.click(QString::fromLatin1(kSignInInsteadName)));
  h.settle();
  EXPECT_TRUE(loading->showsSignIn());
}

TEST(ProgressSpinner, TurnsOnlyWhileShown) {
  // Declared before the harness so that it is destroyed after the widgets that run on it.
  FakeClock clock;
  testing::WidgetHarness h;
  auto* holder = h.mount(new QWidget);
  auto* spinner = new ProgressSpinner(20, 2, holder);
  // A child made after its window is shown stays hidden until shown itself.
  EXPECT_FALSE(spinner->turning());
  spinner->show();
  h.settle();
  EXPECT_TRUE(spinner->turning());
  spinner->hide();
  // Checked with no settle in between, so hiding must stop the turning at once; the show that
  // follows must restart it just as directly.
  EXPECT_FALSE(spinner->turning()) << "a hidden spinner asks for no frames";
  spinner->show();
  EXPECT_TRUE(spinner->turning());
}

}  // namespace
}  // namespace wendrake
