/*
 * Runs the privacy panel against a test hub and checks when it is due, what it saves and how it
 * reports a save that cannot happen. SetUp marks the account as needing the panel, open() builds
 * the container and signs in, and the test then mounts the panel. Finishing with a token
 * acknowledges the panel for the account first, which ends the due state, and the consent request
 * is awaited after that.
 */
#include <gtest/gtest.h>

#include "app/components/app_button.h"
#include "app/components/app_switch.h"
#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/screens/home_screen.h"
#include "app/screens/privacy/privacy_onboarding_panel.h"
#include "app/screens/settings/account_page_records.h"
#include "app/services/keychain/secure_storage.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class PrivacyPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("correct horse"));
    accounts.setPrivacyPanelNeeded(accountId, true);
    // The handler reads both fields when a request comes in, so a test can still change them after
    // SetUp, as long as it does so before the panel loads.
    hub.route("GET", QStringLiteral("/v1/account/privacy-preferences"), [this](const peers::HubRequest&) {
      return peers::HubResponse::json(Json{{"adaptiveChipsTraining", hubTraining}}).delayed(prefsDelay);
    });
  }

  void open(bool signIn = true) {
    harness = std::make_unique<testing::WidgetHarness>(std::vector<Override>{
        overrideWith(authProvider,
                     [this](Ref&) {
                       return std::make_unique<AuthNotifier>(AuthNotifier::Deps{
                           .secureStore = &store,
                           .hubUrl = [this] { return hub.wsUrl(); },
                           .secureStorage = std::make_shared<SecureStorageService>(store, false)});
                     }),
        overrideWithValue(hubUrlProvider, hub.wsUrl()),
    });
    auth = &harness->container().read(authProvider);
    // Sign-in waits until the notifier has settled on having no session, so that login does not
    // overlap with the start-up state.
    ASSERT_TRUE(testing::waitFor([&] { return auth->state().status == AuthStatus::unauthenticated; }));
    if (signIn) {
      spawn(auth->login(QStringLiteral("ada"), QStringLiteral("correct horse"), QStringLiteral("Desk")), "sign in");
      ASSERT_TRUE(testing::waitFor([&] { return auth->state().status == AuthStatus::authenticated; }));
    }
    // The callbacks do nothing. The subscriptions are kept in members so that both providers have
    // a listener for the rest of the test.
    gate = harness->container().listen(locationPromptGateProvider, [](const LocationPromptGate&) {});
    due = harness->container().listen(privacyPanelDueProvider, [](const bool&) {});
  }
  bool isDue() { return harness->container().read(privacyPanelDueProvider); }
  // Moves the clock in steps of 20 ms with a settle before each and one at the end, so work
  // started by one step runs before the next. 100 ms takes five steps; 50 ms is rounded up to 60.
  void settleFor(Millis total) {
    for (Millis t{0}; t < total; t += 20ms) {
      harness->settle();
      clock.advance(20ms);
    }
    harness->settle();
  }

  // Members are destroyed in reverse order, so this order matters: the subscriptions go before the
  // harness they came from, and the harness before the accounts, store, hub and clock used by its
  // providers.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore store;
  QString accountId;
  bool hubTraining = true;
  Millis prefsDelay{0};
  std::unique_ptr<testing::WidgetHarness> harness;
  AuthNotifier* auth = nullptr;
  ProviderSubscription gate, due;
};

TEST_F(PrivacyPanelTest, FastPathLetsTheHomeThroughAndRecordsBehindIt) {
  open();
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return isDue();
  }));
  // Due: the location prompt waits.
  const LocationPromptGate before = harness->container().read(locationPromptGateProvider);
  EXPECT_TRUE(before.accountLoaded && before.privacyPanelNeeded);
  EXPECT_NE(before.privacyPanelAcknowledgedFor, before.accountId);

  auto* panel = harness->mount(new PrivacyOnboardingPanel);
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return panel->loaded();
  }));
  EXPECT_TRUE(panel->trainingChoice());
  EXPECT_FALSE(harness->find(QString::fromLatin1(kPrivacyEncryptionCardName))->isVisible());
  auto* button = harness->find<AppButton>(QString::fromLatin1(kPrivacyContinueName));
  EXPECT_EQ(button->text(), QStringLiteral("Save and continue"));
  ASSERT_TRUE(harness->click(QString::fromLatin1(kPrivacyContinueName)));
  harness->settle();
  // Acknowledged at once, before the hub answered.
  EXPECT_EQ(harness->container().state(privacyPanelAcknowledgedProvider), std::optional(accountId));
  EXPECT_FALSE(isDue());
  const LocationPromptGate after = harness->container().read(locationPromptGateProvider);
  EXPECT_EQ(after.privacyPanelAcknowledgedFor, after.accountId);
  // The request is awaited only after the acknowledgement was checked, which keeps the two apart:
  // the home page need not wait for the hub.
  ASSERT_TRUE(testing::waitFor([&] { return !hub.requestsTo(QStringLiteral("/v1/auth/privacy-consent")).empty(); }));
  const Json body = hub.requestsTo(QStringLiteral("/v1/auth/privacy-consent"))[0].json().value_or(Json::object());
  EXPECT_EQ(body["panel_state"], (Json{{"model_training", true}}));
  EXPECT_EQ(body["preferences"], (Json{{"adaptive_chips_training", true}}));
}

TEST_F(PrivacyPanelTest, SwitchTouchedBeforeTheLoadKeepsItsValue) {
  hubTraining = false;
  prefsDelay = 500ms;
  accounts.setEncryption(accountId, true, {QStringLiteral("titles")});
  open();
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return isDue();
  }));
  auto* panel = harness->mount(new PrivacyOnboardingPanel);
  harness->settle();
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return harness->find(QString::fromLatin1(kPrivacyEncryptionCardName))->isVisible();
  }));
  // The hub will report false, and this click sets true. If the late answer overwrote a switch the
  // user had touched, the choice would fall back to false below.
  harness->find<AppSwitch>(QString::fromLatin1(kPrivacyTrainingSwitchName))->click();
  EXPECT_TRUE(panel->touched() && panel->trainingChoice());
  // Unlike the waits above, each round also moves the fake clock by 100 ms, against the 500 ms set
  // on the hub's answer.
  ASSERT_TRUE(testing::waitFor([&] {
    settleFor(100ms);
    return panel->loaded();
  }));
  EXPECT_TRUE(panel->trainingChoice());
  EXPECT_TRUE(harness->find<AppSwitch>(QString::fromLatin1(kPrivacyTrainingSwitchName))->isChecked());
}

TEST_F(PrivacyPanelTest, WithoutATokenFinishingShowsTheSaveFailedLine) {
  open(false);
  auto* panel = harness->mount(new PrivacyOnboardingPanel);
  settleFor(100ms);
  EXPECT_FALSE(panel->loaded());
  spawn(panel->_finish(), "finish");
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return panel->saveFailed();
  }));
  EXPECT_FALSE(panel->saving());
  EXPECT_TRUE(harness->find(QString::fromLatin1(kPrivacySaveFailedName))->isVisible());
  // A failed save must leave the panel unacknowledged, or it would stop being due although no
  // consent had reached the hub.
  EXPECT_EQ(harness->container().state(privacyPanelAcknowledgedProvider), std::nullopt);
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/auth/privacy-consent")).empty());
}

}  // namespace
}  // namespace wendrake
