/*
 * Drives AuthNotifier through its whole life: restore, sign-in, refresh, revocation, sign-out,
 * device management, and cached capabilities with their offline grants. It talks to a scripted hub
 * over real sockets and keeps its secrets in a fake store whose reads and writes can be failed,
 * delayed or held. Timers run on a fake clock, so a test first advances time and then waits in
 * real time for the network answer. Many cases overlap two operations and check that the later
 * user action keeps the state and the stored session.
 */
#include "app/services/auth/auth_notifier.h"

#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "app/services/auth/account_device_identity.h"
#include "app/services/auth/auth_client.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/services/auth/auth_test_support.h"
#include "tests/peers/hub_accounts.h"

namespace wendrake {
namespace {

using peers::HubAccounts;
using peers::HubResponse;
using testing::await;
using testing::waitFor;

// These keys have to match the ones AuthNotifier uses, since the tests plant and inspect entries
// in the store directly.
const QString kRefreshKey = QStringLiteral("account_refresh_token");
const QString kMetadataKey = QStringLiteral("account_session_metadata");
const QString kRefreshPath = QStringLiteral("/v1/auth/refresh");

// The body is not JSON, so the error the client derives is "http_" and the status, for example
// "http_503".
HubResponse htmlStatus(int status) { return HubResponse::raw("<html>busy</html>", "text/html", status); }

// Holds one hub, one store and at most one notifier. Tests reset auth and call make() again to
// imitate a restart: the hub's accounts and the stored entries outlive the notifier.
class AuthNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    hubUrl = hub.wsUrl();
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  }

  // Builds a new notifier over the existing store and starts its restore; the state is "restoring"
  // until that has finished. Anything the restore should find or fail on has to be set up before
  // this call.
  void make() {
    secure = std::make_shared<SecureStorageService>(bridge, false);
    identity = std::make_shared<AccountDeviceIdentity>(secure);
    identity->setHostNameForTesting(QStringLiteral("studio-mac"));
    // The hub address is passed as a function that reads the member when it is called, so a test
    // can change hubUrl later and the next request follows it.
    auth = std::make_unique<AuthNotifier>(AuthNotifier::Deps{
        .secureStore = &bridge, .hubUrl = [this] { return hubUrl; }, .secureStorage = secure, .deviceIdentity = identity});
    // Keeps each status the listener is told of, in order, so a test can also prove that a passing
    // state never occurred.
    subscription = auth->addListener([this] { statuses.push_back(auth->state().status); });
  }

  // A saved session as a past sign-in on this machine would have left it.
  void seedSavedSession() {
    // The metadata names the family "fam_old", which is not the one of the seeded token. That lets
    // a test see whether a restore takes the family from the token.
    const QString token = accounts.seedSession(QStringLiteral("ada"));
    store.entries()[kRefreshKey] = SecureStorageService::encodeValue(token);
    store.entries()[kMetadataKey] = SecureStorageService::encodeValue(QStringLiteral(
        R"({"account_id":"%1","device_id":"dev_seed","family_id":"fam_old","username":"ada"})").arg(accountId));
  }

  void makeRestored() {
    make();
    await(auth->waitRestored());
  }

  void signIn() {
    makeRestored();
    ASSERT_TRUE(await(auth->login(QStringLiteral("ada"), QStringLiteral("pw"))).ok());
    // The session is stored in the background.
    ASSERT_TRUE(waitFor([&] { return store.entries().count(kMetadataKey) > 0; }));
  }

  // Gives the decoded value, or nullopt when there is no entry at all, so a missing secret and an
  // empty one stay distinct.
  std::optional<QString> stored(const QString& key) {
    auto it = store.entries().find(key);
    if (it == store.entries().end()) return std::nullopt;
    return SecureStorageService::decodeValue(it->second);
  }

  std::size_t refreshRequests() const { return hub.requestsTo(kRefreshPath).size(); }

  // Moves the fake clock and lets the refresh it may start reach the hub and back.
  void advanceAndSettle(Millis by, std::size_t expectedRefreshes) {
    clock.advance(by);
    // Both conditions are needed. The request count alone is reached while the answer is still on
    // its way, and the timer alone could still be the one from before the refresh.
    EXPECT_TRUE(waitFor([&] { return refreshRequests() >= expectedRefreshes && !refreshRunning(); }))
        << "refresh requests " << refreshRequests() << ", expected " << expectedRefreshes;
  }

  // A refresh is under way when it has been sent but the state holder has not
  // answered with a timer or an ended session yet.
  bool refreshRunning() const {
    // Worked out from the outside: a scheduled timer or an ended session means nothing is running.
    // Every other status without a timer counts as running, so waiting on this suits only tests
    // that end in one of those states.
    const AuthStatus s = auth->state().status;
    return !(auth->refreshScheduled() || s == AuthStatus::revoked || s == AuthStatus::unauthenticated);
  }

  // Members are destroyed in reverse order, so the subscription goes first, then the notifier, and
  // only after them the stores, the hub and the clock they depend on.
  FakeClock clock;
  peers::TestHub hub;
  HubAccounts accounts{hub};
  FakeSecureStore store;
  testing::KeyFailingStore bridge{store};
  QString hubUrl;
  QString accountId;
  std::shared_ptr<SecureStorageService> secure;
  std::shared_ptr<AccountDeviceIdentity> identity;
  std::unique_ptr<AuthNotifier> auth;
  Subscription subscription;
  std::vector<AuthStatus> statuses;
};

TEST_F(AuthNotifierTest, StartWithoutSavedSessionIsUnauthenticatedWithoutRequests) {
  make();
  // Before the restore has finished the sign-in surface is already shown, and with an empty store
  // it ends without a request to the hub.
  EXPECT_EQ(auth->state().status, AuthStatus::restoring);
  EXPECT_EQ(auth->state().surface(), AuthSurface::signIn);
  await(auth->waitRestored());
  EXPECT_EQ(auth->state(), AuthState{.status = AuthStatus::unauthenticated});
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(AuthNotifierTest, SavedSessionIsRestoredAgainstTheHub) {
  seedSavedSession();
  // Copied before the notifier exists, because the restore rotates the token and overwrites the
  // stored one.
  const QString seeded = *stored(kRefreshKey);
  makeRestored();
  const AuthState& s = auth->state();
  EXPECT_EQ(s.status, AuthStatus::authenticated);
  EXPECT_EQ(statuses.front(), AuthStatus::signingIn);
  EXPECT_EQ(s.accountId, accountId);
  EXPECT_EQ(s.username, QStringLiteral("ada"));
  EXPECT_EQ(s.deviceId, QStringLiteral("dev_seed"));
  EXPECT_TRUE(s.familyId && s.familyId->startsWith(u"fam_"));
  EXPECT_TRUE(s.hasAccessToken());
  EXPECT_TRUE(s.hasSavedSession);
  EXPECT_EQ(s.surface(), AuthSurface::app);
  // The rotated token is stored, and the metadata now carries the family from the token.
  EXPECT_EQ(stored(kRefreshKey), accounts.currentRefreshToken(*s.familyId));
  EXPECT_NE(stored(kRefreshKey), seeded);
  EXPECT_TRUE(stored(kMetadataKey)->contains(*s.familyId));
  EXPECT_TRUE(auth->refreshScheduled());
}

TEST_F(AuthNotifierTest, ConcurrentEnsureFreshForHubSendsOneRefresh) {
  seedSavedSession();
  // The failed first refresh leaves a saved session without an access token, which is the state in
  // which ensureFreshForHub has work to do.
  accounts.scriptNext(kRefreshPath, htmlStatus(503));
  makeRestored();
  ASSERT_EQ(auth->state().status, AuthStatus::signingIn);
  EXPECT_EQ(auth->state().error, QStringLiteral("http_503"));
  EXPECT_EQ(auth->state().surface(), AuthSurface::reconnecting);
  ASSERT_EQ(refreshRequests(), 1u);

  // The notifier is passed as a parameter and not captured: the lambda is a temporary that is gone
  // after this statement, while parameters are copied into the coroutine and live as long as it
  // does.
  auto first = testing::start([](AuthNotifier* a) -> QCoro::Task<bool> {
    co_await a->ensureFreshForHub();
    co_return true;
  }(auth.get()));
  auto second = testing::start([](AuthNotifier* a) -> QCoro::Task<bool> {
    co_await a->ensureFreshForHub();
    co_return true;
  }(auth.get()));
  ASSERT_TRUE(waitFor([&] { return first->has_value() && second->has_value(); }));
  // One request is the failed restore and one is shared by both callers. Three would mean that
  // each caller had sent its own.
  EXPECT_EQ(refreshRequests(), 2u);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
}

TEST_F(AuthNotifierTest, RotatedTokenWhoseWriteFailedIsSentNext) {
  signIn();
  // The failures cover the save after the first refresh, so the new token exists only in the
  // notifier's memory while the store still has the retired one.
  bridge.failWrites(kRefreshKey, 2);
  const QString family = *auth->state().familyId;
  // The 900 s token is refreshed 120 s before it runs out.
  advanceAndSettle(Millis(780'000), 1);
  ASSERT_EQ(auth->state().status, AuthStatus::authenticated);
  const QString rotated = accounts.currentRefreshToken(family);
  EXPECT_NE(stored(kRefreshKey), rotated) << "the store kept the retired token";

  advanceAndSettle(Millis(780'000), 2);
  ASSERT_EQ(accounts.presentedRefreshTokens().size(), 2u);
  // Had the notifier read the store again, it would have presented the retired token here. The
  // token in memory has to win until a write succeeds.
  EXPECT_EQ(accounts.presentedRefreshTokens().back(), rotated);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  EXPECT_FALSE(accounts.isFamilyRevoked(family));
  // By now the scripted failures are used up, and the store has caught up with the hub.
  EXPECT_EQ(stored(kRefreshKey), accounts.currentRefreshToken(family));
}

TEST_F(AuthNotifierTest, RefreshAnswered401EndsTheSessionWithoutRetry) {
  signIn();
  // A 401 is the hub's final word on the session, unlike a 503 or a lost connection: the stored
  // secrets are removed and no timer is left.
  accounts.scriptNext(kRefreshPath, HubResponse::json(Json{{"error", "family_revoked"}}, 401));
  advanceAndSettle(Millis(780'000), 1);
  EXPECT_EQ(auth->state().status, AuthStatus::revoked);
  EXPECT_EQ(auth->state().error, QStringLiteral("family_revoked"));
  EXPECT_FALSE(auth->state().hasAccessToken());
  EXPECT_FALSE(auth->state().hasSavedSession);
  EXPECT_EQ(store.entries().count(kRefreshKey), 0u);
  EXPECT_EQ(store.entries().count(kMetadataKey), 0u);
  EXPECT_FALSE(auth->refreshScheduled());
  // Ten more minutes would cover several steps of the back-off, so an unchanged count shows that
  // no retry was waiting.
  clock.advance(Millis(600'000));
  EXPECT_EQ(refreshRequests(), 1u);
}

TEST_F(AuthNotifierTest, Refresh503KeepsAuthenticatedAndRetriesOnTheBackOff) {
  accounts.setAccessTtl(2 * 24 * 3600);
  signIn();
  accounts.scriptAlways(kRefreshPath, htmlStatus(503));
  // A two-day token is refreshed after an hour, not before.
  clock.advance(Millis(3'599'000));
  EXPECT_EQ(refreshRequests(), 0u);
  advanceAndSettle(Millis(1'000), 1);
  // The access token in hand is still valid for almost two days, so a failing refresh only sets
  // the error and does not sign the user out.
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth->state().error, QStringLiteral("http_503"));
  EXPECT_TRUE(auth->state().hasAccessToken());

  std::size_t expected = 1;
  // The wait starts at 5 s, doubles and stops growing at 120 s: 80 s is followed by 120 s, not 160
  // s.
  for (int seconds : {5, 10, 20, 40, 80, 120, 120}) {
    // Stopping one millisecond short shows that the retry does not come early; the millisecond
    // after it must trigger exactly the next one.
    clock.advance(Millis(seconds * 1000 - 1));
    EXPECT_EQ(refreshRequests(), expected) << "retry after " << seconds << " s came early";
    advanceAndSettle(Millis(1), ++expected);
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  }

  // Passing nullopt takes the scripted 503 away, so the hub answers refreshes by itself again.
  accounts.scriptAlways(kRefreshPath, std::nullopt);
  advanceAndSettle(Millis(120'000), ++expected);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  EXPECT_FALSE(auth->state().error);
  // A success puts the back-off at its start again, so a later outage begins with the short wait.
  EXPECT_EQ(auth->nextRetryDelay(), kInitialRetryDelay);
}

TEST_F(AuthNotifierTest, ShortTokenIsRefreshedAfterFifteenSeconds) {
  // A lifetime of 100 s less the usual lead of 120 s would be below zero. The shortest wait of 15
  // s applies instead, which keeps short tokens from being refreshed in a tight loop.
  accounts.setAccessTtl(100);
  signIn();
  clock.advance(Millis(14'999));
  EXPECT_EQ(refreshRequests(), 0u);
  advanceAndSettle(Millis(1), 1);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
}

TEST_F(AuthNotifierTest, UnreachableHubKeepsTheSavedSessionReconnecting) {
  seedSavedSession();
  hubUrl = QStringLiteral("ws://127.0.0.1:1/ws");
  makeRestored();
  const AuthState& s = auth->state();
  EXPECT_EQ(s.status, AuthStatus::signingIn);
  // The account and the name come from the stored metadata, since no answer from the hub has
  // arrived.
  EXPECT_EQ(s.accountId, accountId);
  EXPECT_EQ(s.username, QStringLiteral("ada"));
  EXPECT_TRUE(s.hasSavedSession);
  EXPECT_TRUE(s.error && !s.error->isEmpty());
  EXPECT_EQ(s.surface(), AuthSurface::reconnecting);
  EXPECT_TRUE(auth->refreshScheduled());
  // This is the delay after the one now running: the 5 s timer is already set, so the next step is
  // 10 s.
  EXPECT_EQ(auth->nextRetryDelay(), Millis(10'000));

  hubUrl = hub.wsUrl();
  advanceAndSettle(Millis(5'000), 1);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
}

TEST_F(AuthNotifierTest, TimerRefreshThatCannotReadTheStoredTokenRetries) {
  signIn();
  // Only one read fails. The timer's refresh reads the token from the store first, so it stops
  // before any request, and the retry after 5 s gets through.
  store.failNext(FakeSecureStore::Op::read, SecureStoreError::Kind::other);
  clock.advance(Millis(780'000));
  ASSERT_TRUE(waitFor([&] { return auth->state().error.has_value(); }));
  EXPECT_EQ(refreshRequests(), 0u);
  EXPECT_TRUE(auth->refreshScheduled());
  advanceAndSettle(Millis(5'000), 1);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
}

TEST_F(AuthNotifierTest, StoreFailingOrSlowAtStartRetriesWithoutSavedSession) {
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow" : "failing");
    // The old notifier goes before the store changes its behaviour, so none of its calls are mixed
    // with those counted below.
    auth.reset();
    if (slow) {
      store.failAll(std::nullopt);
      // The delay is longer than the time the restore allows for a read. The answer then arrives
      // during the extra second further down, when the restore has already given up.
      store.setDelay(Millis(4'000));
    } else {
      store.failAll(SecureStoreError::Kind::other);
    }
    const std::size_t callsBefore = store.calls().size();
    make();
    if (slow) {
      clock.flush();
      // One time-out: the metadata is not read after the token read has failed.
      clock.advance(kRestoreReadTimeout);
    }
    await(auth->waitRestored());
    EXPECT_EQ(std::vector<FakeSecureStore::Call>(store.calls().begin() + callsBefore, store.calls().end()),
              (std::vector<FakeSecureStore::Call>{{FakeSecureStore::Op::read, kRefreshKey}}));
    // The slow read still answers, to nobody.
    if (slow) clock.advance(Millis(1'000));
    EXPECT_EQ(auth->state().status, AuthStatus::signingIn);
    EXPECT_TRUE(auth->state().error.has_value());
    // An unreadable store is not an empty one: the notifier claims no saved session, so the
    // sign-in surface shows, but it keeps a timer to try again.
    EXPECT_FALSE(auth->state().hasSavedSession);
    EXPECT_EQ(auth->state().surface(), AuthSurface::signIn);
    EXPECT_TRUE(auth->refreshScheduled());
  }
}

TEST_F(AuthNotifierTest, HubHooks) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>(AuthNotifier&)> hook;
    AuthStatus status;
    std::optional<QString> error;
    bool keepsStoredSession;
  };
  // The order matters: the last case leaves the user signed in, and the part after the loop starts
  // from that session. The reason "logout" is an ordinary sign-out without an error, while other
  // revocation reasons are kept as the error.
  const std::vector<Case> cases = {
      {"4401 without reason", [](AuthNotifier& a) { return a.handleServerRevocation(QStringLiteral("code_4401")); },
       AuthStatus::revoked, QStringLiteral("code_4401"), false},
      {"4401 logout", [](AuthNotifier& a) { return a.handleServerRevocation(QStringLiteral("logout")); },
       AuthStatus::unauthenticated, std::nullopt, false},
      {"4403 while authenticated", [](AuthNotifier& a) { return a.handleAccountRequired(QStringLiteral("code_4403")); },
       AuthStatus::authenticated, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a new notifier and an empty store, so a session saved by the case
    // before cannot be restored.
    auth.reset();
    store.entries().clear();
    signIn();
    await(c.hook(*auth));
    EXPECT_EQ(auth->state().status, c.status);
    EXPECT_EQ(auth->state().error, c.error);
    EXPECT_EQ(store.entries().count(kRefreshKey) > 0, c.keepsStoredSession);
  }

  // 4402: the token is dropped and a refresh brings a new one.
  const QString before = auth->state().token();
  auto rejected = testing::start([](AuthNotifier* a) -> QCoro::Task<bool> {
    co_await a->handleAccessTokenRejected(QStringLiteral("token_expired"));
    co_return true;
  }(auth.get()));
  // Checked before anything is awaited: the old token must be gone as soon as the hook has been
  // called, not only when the refresh has been answered.
  EXPECT_EQ(auth->state().status, AuthStatus::signingIn);
  EXPECT_FALSE(auth->state().hasAccessToken());
  ASSERT_TRUE(waitFor([&] { return rejected->has_value(); }));
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  EXPECT_NE(auth->state().token(), before);

  // Account required without a token takes the state, keeping the stored secrets.
  await(auth->handleServerRevocation(QStringLiteral("code_4401")));
  await(auth->handleAccountRequired(QStringLiteral("account_required")));
  // The revocation just before removed the token. With one still held, the call would have changed
  // nothing, as the 4403 case above shows.
  EXPECT_EQ(auth->state().status, AuthStatus::accountRequired);
  EXPECT_EQ(auth->state().error, QStringLiteral("account_required"));
}

TEST_F(AuthNotifierTest, SignInOutcomes) {
  makeRestored();
  auto refused = await(auth->login(QStringLiteral("ada"), QStringLiteral("wrong")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().http, (AuthHttpError{401, QStringLiteral("invalid_credentials")}));
  // A refused sign-in goes back to signed out and keeps the hub's error code as it is, without a
  // prefix.
  EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
  EXPECT_EQ(auth->state().error, QStringLiteral("invalid_credentials"));

  // Without a name the suggested one goes out; a blank one sends none at all.
  ASSERT_TRUE(await(auth->login(QStringLiteral("ada"), QStringLiteral("pw"))).ok());
  EXPECT_EQ(accounts.devicesSeen().back().deviceName, QStringLiteral("studio-mac ") + runningSystemName());
  const auto deviceId = accounts.devicesSeen().back().clientDeviceId;
  // The client device id belongs to the installation, not to one sign-in: the next login sends the
  // same one even though its device name is left out.
  ASSERT_TRUE(deviceId && deviceId->startsWith(u"wdc_"));
  ASSERT_TRUE(await(auth->login(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("   "))).ok());
  EXPECT_EQ(accounts.devicesSeen().back().deviceName, std::nullopt);
  EXPECT_EQ(accounts.devicesSeen().back().clientDeviceId, deviceId);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth->state().username, QStringLiteral("ada"));
}

TEST_F(AuthNotifierTest, TimeOutsOfSignInAndSignUpDiffer) {
  makeRestored();
  // Silence means the request is accepted but never answered, so only the client's own time limit
  // can end the call.
  for (const char* path : {"/v1/auth/login", "/v1/auth/signup"}) accounts.scriptAlways(QString::fromLatin1(path), HubResponse::silence());

  auto login = testing::start(auth->login(QStringLiteral("ada"), QStringLiteral("pw")));
  ASSERT_TRUE(waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/auth/login")).size() == 1; }));
  // The request has to be fully sent before the clock moves, or the advance could pass before the
  // time limit is running.
  ASSERT_TRUE(testing::waitRequestsSent());
  clock.advance(kAuthRequestTimeout);
  ASSERT_TRUE(waitFor([&] { return login->has_value(); }));
  EXPECT_EQ((*login)->error().kind, AuthFailure::Kind::timeout);
  EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
  // Both calls end after the same limit. What tells them apart is the prefix of the error,
  // "Sign-in failed: " or "Sign-up failed: ".
  EXPECT_TRUE(auth->state().error->startsWith(u"Sign-in failed: "));

  auto signup = testing::start(auth->signup(QStringLiteral("bob"), QStringLiteral("pw")));
  ASSERT_TRUE(waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/auth/signup")).size() == 1; }));
  ASSERT_TRUE(testing::waitRequestsSent());
  clock.advance(kAuthRequestTimeout);
  ASSERT_TRUE(waitFor([&] { return signup->has_value(); }));
  EXPECT_FALSE((*signup)->ok());
  // A sign-up that fails other than by the hub must not leave "Signing in" behind.
  EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
  ASSERT_TRUE(auth->state().error);
  EXPECT_TRUE(auth->state().error->startsWith(u"Sign-up failed: ")) << auth->state().error->toStdString();
}

TEST(AuthFailureText, SecureStoreFailuresNameTheKeyring) {
  // Only failures of the store get the "Keyring error: " prefix, and not when the message already
  // speaks of the keyring, so "Keyring locked" stays as it is. A transport failure keeps its bare
  // text.
  EXPECT_EQ(AuthFailure::of(AuthFailure::Kind::store, QStringLiteral("No such secret collection")).toString(),
            QStringLiteral("Keyring error: No such secret collection"));
  EXPECT_EQ(AuthFailure::of(AuthFailure::Kind::store, QStringLiteral("Keyring locked")).toString(),
            QStringLiteral("Keyring locked"));
  EXPECT_EQ(AuthFailure::of(AuthFailure::Kind::transport, QStringLiteral("refused")).toString(), QStringLiteral("refused"));
}

TEST_F(AuthNotifierTest, OAuthRedemptionNamesTheAccountWhenMeFails) {
  makeRestored();
  struct Case {
    std::optional<QString> provider;
    QString username;
  };
  for (const Case& c : {Case{QStringLiteral("GitHub"), QStringLiteral("GitHub account")},
                        Case{std::nullopt, QStringLiteral("OAuth account")}}) {
    accounts.addOAuthCode(QStringLiteral("code-1"), QStringLiteral("ada"));
    accounts.scriptNext(QStringLiteral("/v1/auth/me"), HubResponse::error(500, QStringLiteral("boom")));
    ASSERT_TRUE(await(auth->redeemOAuthSession(QStringLiteral("code-1"), QStringLiteral("Desk"), c.provider)).ok());
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
    EXPECT_EQ(auth->state().username, c.username);
  }
  auto refused = await(auth->redeemOAuthSession(QStringLiteral("unknown"), QStringLiteral("Desk")));
  EXPECT_TRUE(refused.error().isHttp(401));
  // The loop left the user signed in, so this also shows that a refused redemption does not fall
  // back to the earlier session.
  EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
}

TEST_F(AuthNotifierTest, LogoutTellsTheHubAndForgetsTheSession) {
  signIn();
  const QString family = *auth->state().familyId;
  ASSERT_TRUE(await(auth->logout()).ok());
  // Comparing the whole state proves that no account, device, family, token or error is left over
  // from the session.
  EXPECT_EQ(auth->state(), AuthState{.status = AuthStatus::unauthenticated});
  EXPECT_TRUE(accounts.isFamilyRevoked(family));
  EXPECT_EQ(store.entries().count(kRefreshKey), 0u);
  EXPECT_EQ(store.entries().count(kMetadataKey), 0u);
  // The client device id survives the sign-out, so the next sign-in is recognised as the same
  // device.
  EXPECT_EQ(store.entries().count(QStringLiteral("account_client_device_id")), 1u);
  EXPECT_FALSE(auth->refreshScheduled());

  // Without an access token nothing goes to the hub.
  hub.clearRequests();
  ASSERT_TRUE(await(auth->logout()).ok());
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/auth/logout")).empty());
}

TEST_F(AuthNotifierTest, RefreshFinishingAfterSignOutChangesNothing) {
  signIn();
  // The refresh is left hanging on purpose, so that it is still in flight when the user signs out.
  accounts.scriptNext(kRefreshPath, HubResponse::silence());
  clock.advance(Millis(780'000));
  ASSERT_TRUE(waitFor([&] { return refreshRequests() == 1; }));
  ASSERT_TRUE(await(auth->logout()).ok());
  // Now the abandoned refresh runs into its time-out. Its failure must neither change the state
  // nor set a retry timer for a session that no longer exists.
  clock.advance(kAuthRequestTimeout);
  clock.flush();
  EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
  EXPECT_EQ(store.entries().count(kRefreshKey), 0u);
  EXPECT_FALSE(auth->refreshScheduled());
}

// The retry's read of the stored token is slow (a keyring waiting to be unlocked);
// the user signs in as someone else meanwhile, and the stored session's rotated token
// could not be stored either. The token read for the earlier session must not be
// refreshed into the new one, nor become its pending token.
TEST_F(AuthNotifierTest, ATokenReadForAnEarlierSessionNeverTakesOverALaterSignIn) {
  seedSavedSession();
  const QString bobId = accounts.addUser(QStringLiteral("bob"), QStringLiteral("pw2"));
  // The failed read leaves the notifier with a pending retry and no session, although ada's token
  // is still in the store.
  store.failNext(FakeSecureStore::Op::read, SecureStoreError::Kind::other);
  makeRestored();
  ASSERT_EQ(auth->state().status, AuthStatus::signingIn);
  ASSERT_EQ(auth->state().surface(), AuthSurface::signIn);
  ASSERT_TRUE(auth->refreshScheduled());

  // The retry's read of ada's token starts when the clock moves and hangs until releaseHeld, so
  // bob's whole sign-in fits in between.
  bridge.holdReads(kRefreshKey);
  clock.advance(kInitialRetryDelay);
  ASSERT_TRUE(await(auth->login(QStringLiteral("bob"), QStringLiteral("pw2"))).ok());
  // Bob's session has to be fully stored first; otherwise the failing writes set up next would hit
  // his save instead of one made for ada.
  ASSERT_TRUE(waitFor([&] { return stored(kMetadataKey) && stored(kMetadataKey)->contains(bobId); }));
  const QString bobFamily = *auth->state().familyId;
  const QString bobToken = accounts.currentRefreshToken(bobFamily);
  // If ada's token were refreshed after all, its successor could not be stored and would stay in
  // memory as the pending token, to be sent in bob's name later.
  bridge.failWrites(kRefreshKey, 2);
  bridge.releaseHeld();

  // The wait is expected to run out. It gives a wrong takeover a full second to show itself, which
  // a single check right after the release would miss.
  EXPECT_FALSE(waitFor([&] { return auth->state().accountId != bobId; }, 1000)) << "ada's session took over";
  EXPECT_EQ(refreshRequests(), 0u);
  EXPECT_EQ(stored(kRefreshKey), bobToken);

  // Bob's next refresh sends bob's token and stays bob.
  bridge.failWrites(kRefreshKey, 0);
  advanceAndSettle(Millis(780'000), 1);
  ASSERT_FALSE(accounts.presentedRefreshTokens().empty());
  EXPECT_EQ(accounts.presentedRefreshTokens().back(), bobToken);
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth->state().accountId, bobId);
  EXPECT_EQ(stored(kRefreshKey), accounts.currentRefreshToken(bobFamily));
}

// A sign-in under way owns the state: neither a retry that finds no stored token nor
// a restore that finishes late may take it, or the session that arrives is thrown away.
TEST_F(AuthNotifierTest, NeitherARetryNorALateRestoreTakesTheStateFromASignIn) {
  // The two passes differ in what competes with the sign-in: a retry timer that fires while the
  // hub delays the login, or a restore whose slow store reads are still going on.
  for (const bool duringRestore : {false, true}) {
    SCOPED_TRACE(duringRestore ? "restore still reading" : "retry pending");
    auth.reset();
    store.entries().clear();
    store.setDelay(Millis(0));
    statuses.clear();
    if (duringRestore) {
      store.setDelay(Millis(1'000));
      make();
    } else {
      store.failNext(FakeSecureStore::Op::read, SecureStoreError::Kind::other);
      makeRestored();
      ASSERT_TRUE(auth->refreshScheduled());
      // The login answer takes 10 s and the first retry is due after 5 s, so the retry fires in
      // the middle of the sign-in.
      accounts.delayNext(QStringLiteral("/v1/auth/login"), Millis(10'000));
    }
    auto login = testing::start(auth->login(QStringLiteral("ada"), QStringLiteral("pw")));
    // Small steps of fake time alternate with short real waits, because both the scripted delays
    // and the sockets have to make progress. After 20 steps the loop gives up, and the assertion
    // below reports it.
    for (int step = 0; step < 20 && !login->has_value(); ++step) {
      clock.advance(Millis(1'000));
      waitFor([&] { return login->has_value(); }, 100);
    }
    ASSERT_TRUE(login->has_value());
    EXPECT_TRUE((*login)->ok());
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
    EXPECT_EQ(auth->state().accountId, accountId);
    // The final status alone would hide a short fall into a signed-out state that the user would
    // see, so the recorded list is checked too.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), AuthStatus::revoked), 0);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), AuthStatus::unauthenticated), 0);
    // Time for a restore that is still reading to finish, so that its late result is in before the
    // last check.
    clock.advance(Millis(3'000));
    await(auth->waitRestored());
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  }
}

TEST_F(AuthNotifierTest, ASignInOvertakenBySignOutFailsAndLeavesTheSignOut) {
  makeRestored();
  accounts.delayNext(QStringLiteral("/v1/auth/login"), Millis(10'000));
  auto login = testing::start(auth->login(QStringLiteral("ada"), QStringLiteral("pw")));
  // The hub must have the login before the sign-out, or the two would not overlap.
  ASSERT_TRUE(waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/auth/login")).size() == 1; }));
  ASSERT_TRUE(await(auth->logout()).ok());
  clock.advance(Millis(10'000));
  ASSERT_TRUE(waitFor([&] { return login->has_value(); }));
  ASSERT_FALSE((*login)->ok()) << "a discarded session is no successful sign-in";
  // The hub accepted the login, so this is no HTTP error: the notifier itself drops the session,
  // because the sign-out came later, and says so with the state kind.
  EXPECT_EQ((*login)->error().kind, AuthFailure::Kind::state);
  EXPECT_TRUE((*login)->error().message.contains(u"discarded"));
  EXPECT_EQ(auth->state(), AuthState{.status = AuthStatus::unauthenticated});
  EXPECT_EQ(store.entries().count(kRefreshKey), 0u);
}

// The sign-in's save waits on the keyring while the user signs out; the write that
// lands afterwards must not bring the ended session back at the next start.
TEST_F(AuthNotifierTest, SignOutDuringTheSessionSaveLeavesNothingStored) {
  makeRestored();
  // With the write held, login still returns success, since saving the session is not part of what
  // it waits for.
  bridge.holdWrites(kRefreshKey);
  ASSERT_TRUE(await(auth->login(QStringLiteral("ada"), QStringLiteral("pw"))).ok());
  ASSERT_TRUE(await(auth->logout()).ok());
  bridge.releaseHeld();
  // The result is ignored on purpose: this only allows half a second for a late save to appear
  // before the checks that nothing is stored.
  waitFor([&] { return store.entries().count(kMetadataKey) > 0; }, 500);
  EXPECT_TRUE(waitFor([&] { return store.entries().count(kRefreshKey) == 0; }));
  EXPECT_EQ(store.entries().count(kMetadataKey), 0u);
  EXPECT_EQ(auth->state(), AuthState{.status = AuthStatus::unauthenticated});

  // A new notifier over the same store stands for the next start, where a leftover token would
  // sign the user in again.
  auth.reset();
  makeRestored();
  EXPECT_EQ(auth->state(), AuthState{.status = AuthStatus::unauthenticated});
}

// The hub may close the old connection with 4402 after the user signed out, or while
// the next sign-in runs; there is no session to refresh then.
TEST_F(AuthNotifierTest, AnAccessTokenRejectedAfterSignOutChangesNothing) {
  signIn();
  ASSERT_TRUE(await(auth->logout()).ok());
  hub.clearRequests();
  await(auth->handleAccessTokenRejected(QStringLiteral("code_4402")));
  EXPECT_EQ(auth->state(), AuthState{.status = AuthStatus::unauthenticated});

  accounts.delayNext(QStringLiteral("/v1/auth/login"), Millis(10'000));
  auto login = testing::start(auth->login(QStringLiteral("ada"), QStringLiteral("pw")));
  ASSERT_TRUE(waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/auth/login")).size() == 1; }));
  await(auth->handleAccessTokenRejected(QStringLiteral("code_4402")));
  // The status belongs to the running sign-in, not to the rejected token, so the hook must leave
  // it alone.
  EXPECT_EQ(auth->state().status, AuthStatus::signingIn);
  clock.advance(Millis(10'000));
  ASSERT_TRUE(waitFor([&] { return login->has_value(); }));
  EXPECT_TRUE((*login)->ok());
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
  // Covers the whole test: neither of the two rejections made the notifier send a refresh.
  EXPECT_EQ(refreshRequests(), 0u);
}

TEST_F(AuthNotifierTest, ManagementNeedsASession) {
  makeRestored();
  auto renamed = await(auth->renameDevice(QStringLiteral("dev_1"), QStringLiteral("Desk")));
  // The call is refused before any request is made, so a missing session is told apart from a
  // refusal by the hub.
  EXPECT_EQ(renamed.error(), AuthFailure::missingSession());
  EXPECT_TRUE(hub.requests().empty());

  signIn();
  const QString device = *auth->state().deviceId;
  EXPECT_TRUE(await(auth->renameDevice(device, QStringLiteral(" Desk "))).ok());
  EXPECT_EQ(hub.requests().back().json()->at("device_name"), " Desk ");
  EXPECT_TRUE(await(auth->removeDevice(device)).ok());
  auto missing = await(auth->removeDevice(QStringLiteral("nope")));
  // An error of one management call is passed on to the caller and does not touch the session,
  // which is still authenticated at the end.
  EXPECT_EQ(missing.error().http, (AuthHttpError{404, QStringLiteral("device_not_found")}));
  auto code = await(auth->createEnrollmentCode(120));
  ASSERT_TRUE(code.ok());
  EXPECT_TRUE(code.value().code.startsWith(u"enr_"));
  EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
}

TEST_F(AuthNotifierTest, CapabilitiesAreCachedPerDaemonRouteAndWorkspace) {
  signIn();
  const QString capability = QStringLiteral("/v1/auth/daemons/d1/capability");
  auto first = await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("direct")));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(hub.requestsTo(capability).back().json()->at("ttl_seconds"), 300);
  auto again = await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("direct")));
  EXPECT_EQ(again.value(), first.value());
  // The second call for the same daemon and route came from the cache. Changing either the route
  // or the workspace asks the hub again, which brings the count to three.
  EXPECT_EQ(hub.requestsTo(capability).size(), 1u);

  (void)await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("hub_proxy")));
  (void)await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("direct"), QStringLiteral("ws1")));
  EXPECT_EQ(hub.requestsTo(capability).size(), 3u);
  EXPECT_EQ(hub.requestsTo(capability).back().json()->at("workspace_id"), "ws1");

  // With exactly 60 s left the cached token is not used.
  clock.advance(Millis(240'000));
  // The capability was issued for 300 s and 240 s have passed. A cached token needs more than 60 s
  // left, so exactly 60 s already leads to a fourth request.
  auto renewed = await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("direct")));
  EXPECT_EQ(hub.requestsTo(capability).size(), 4u);
  EXPECT_NE(renewed.value().token, first.value().token);
}

// Random schedules of capability requests, time passing and hub answers without a
// token, against a model of the cache: a token with more than 60 s left is handed out
// as it is however often it is asked for, an empty one never.
// What runs beside the requests goes over real sockets: the offline grant refresh each
// issued capability starts, and the account's hourly refresh that passing time starts.
// Each is let finish before more time passes, and time passes in steps shorter than
// their 20 s time-outs, or those would run out with no time for the hub to answer.
TEST_F(AuthNotifierTest, TheCapabilityCacheHandsOutItsTokenOnEveryReuseAndNeverAnEmptyOne) {
  // Hours pass in the schedules; the account's own refreshes are not what is tested.
  accounts.setAccessTtl(30 * 24 * 3600);
  signIn();
  const QString grantsKey = QString::fromLatin1(kOfflineGrantsKey);
  // Moves time in steps of at most 10 s, for example 25 s as 10, 10 and 5, and lets a started
  // account refresh end after each. An ASSERT in a lambda only leaves the lambda, which is why the
  // callers check HasFatalFailure afterwards.
  const auto passTime = [&](Millis by) {
    while (by > Millis(0)) {
      const Millis step = std::min(by, Millis(10'000));
      clock.advance(step);
      by -= step;
      ASSERT_TRUE(waitFor([&] { return !refreshRunning(); })) << "the account refresh ends";
    }
  };
  // Returns the entry as it is stored, without decoding it, because it is only compared to see
  // whether it changed.
  const auto storedGrants = [&] {
    const auto it = store.entries().find(grantsKey);
    return it == store.entries().end() ? QString() : it->second;
  };
  struct Cached {
    QString token;
    qint64 expiresAt = 0;
  };
  // The first two share a daemon and so a hub path, but not a cache entry. Mixing up their routes
  // would therefore show.
  const std::vector<std::pair<QString, QString>> keys = {
      {"d1", "direct"}, {"d1", "hub_proxy"}, {"d2", "direct"}};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // The seed fixes the whole schedule, so a failure can be repeated from the seed named in the
    // trace.
    std::mt19937 random(seed);
    std::map<QString, Cached> model;
    std::map<QString, std::size_t> requests;
    // The notifier keeps its cache across seeds: start each from a clean slate of time.
    passTime(Millis(400'000));
    // The 400 s just passed are longer than the 300 s a capability lasts, so nothing cached by the
    // seed before can be served and the empty model is right.
    if (::testing::Test::HasFatalFailure()) return;
    for (int step = 0; step < 40; ++step) {
      const auto& [daemon, route] = keys[random() % keys.size()];
      const QString key = daemon + u'|' + route;
      const QString path = QStringLiteral("/v1/auth/daemons/%1/capability").arg(daemon);
      // Of ten values, 0 and 1 let time pass, 2 prepares an answer without a token, and the other
      // seven ask normally.
      const int op = static_cast<int>(random() % 10);
      if (op < 2) {
        passTime(Millis(static_cast<qint64>(random() % 120'000)));
        if (::testing::Test::HasFatalFailure()) return;
        continue;
      }
      const bool emptyAnswer = op == 2;
      const qint64 now = clock.wallSeconds();
      const auto hit = model.find(key);
      // The same limit as in the notifier: 61 s left is served from the cache, 60 s is not.
      const bool served = hit != model.end() && hit->second.expiresAt - now > 60;
      // Scripted only if a request will really be sent. For a cached token the answer would stay
      // queued and spoil a later, unrelated request.
      if (!served && emptyAnswer) {
        accounts.scriptNext(path, HubResponse::json(Json{{"token", ""}, {"expires_at", now + 300}}));
      }
      const std::size_t sentBefore = hub.requestsTo(path).size();
      // Taken before the call, because the grant refresh it starts may finish before the call's
      // result is looked at.
      const QString grantsBefore = storedGrants();
      auto issued = await(auth->issueDaemonCapability(daemon, route));
      const std::size_t sent = hub.requestsTo(path).size() - sentBefore;
      if (sent == 1 && issued.ok()) {
        ASSERT_TRUE(waitFor([&] { return storedGrants() != grantsBefore; })) << step << ": its offline grant is stored";
      }
      if (served) {
        ASSERT_TRUE(issued.ok()) << step;
        EXPECT_EQ(issued.value().token, hit->second.token) << "step " << step << ": the cached token as it is";
        EXPECT_EQ(sent, 0u) << step;
      } else if (emptyAnswer) {
        EXPECT_FALSE(issued.ok()) << step << ": an answer without a token fails";
        EXPECT_EQ(sent, 1u) << step;
        // The failed answer must not be cached, so the next request for this key has to go to the
        // hub again.
        model.erase(key);
      } else {
        ASSERT_TRUE(issued.ok()) << step << ": " << issued.error().toString().toStdString();
        EXPECT_EQ(sent, 1u) << step;
        model[key] = Cached{issued.value().token, issued.value().expiresAt};
      }
      if (issued.ok()) {
        EXPECT_FALSE(issued.value().token.isEmpty()) << step;
      }
      // Stops at the first mismatch: from there on the model and the real cache differ, and later
      // failures would say nothing new.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(AuthNotifierTest, OfflineGrantsFollowCapabilitiesAndTheirAccount) {
  signIn();
  // The hub refuses the grant for d2 but not the capability, which shows that the grant is an
  // extra whose failure does not reach the caller.
  accounts.scriptNext(QStringLiteral("/v1/auth/daemons/d2/offline-grant"), HubResponse::error(403, QStringLiteral("no")));
  EXPECT_TRUE(await(auth->issueDaemonCapability(QStringLiteral("d2"), QStringLiteral("direct"))).ok());
  EXPECT_TRUE(await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("direct"))).ok());
  ASSERT_TRUE(waitFor([&] { return store.entries().count(QString::fromLatin1(kOfflineGrantsKey)) > 0; }));

  auto grant = await(auth->offlineGrantFor(QStringLiteral("d1")));
  ASSERT_TRUE(grant.ok() && grant.value());
  EXPECT_EQ(grant.value()->accountId, accountId);
  EXPECT_TRUE(grant.value()->token.startsWith(u"grant_"));
  // A daemon without a grant is a normal result with no value, not an error.
  EXPECT_EQ(await(auth->offlineGrantFor(QStringLiteral("d2"))).value(), std::nullopt);

  // Another account on this machine never gets it, and signed out nobody does.
  ASSERT_TRUE(await(auth->logout()).ok());
  // The result is empty and not a failure when signed out, and it stays so for eve, because a
  // grant is tied to the account it was issued for.
  EXPECT_EQ(await(auth->offlineGrantFor(QStringLiteral("d1"))).value(), std::nullopt);
  accounts.addUser(QStringLiteral("eve"), QStringLiteral("pw2"));
  ASSERT_TRUE(await(auth->login(QStringLiteral("eve"), QStringLiteral("pw2"))).ok());
  EXPECT_EQ(await(auth->offlineGrantFor(QStringLiteral("d1"))).value(), std::nullopt);
}

TEST_F(AuthNotifierTest, WithoutSessionCapabilitiesAreRefusedLocally) {
  makeRestored();
  auto refused = await(auth->issueDaemonCapability(QStringLiteral("d1"), QStringLiteral("direct")));
  EXPECT_EQ(refused.error(), AuthFailure::missingSession());
  // The refusal is made locally, without asking the hub, just as for the management calls.
  EXPECT_TRUE(hub.requests().empty());
}

}  // namespace
}  // namespace wendrake
