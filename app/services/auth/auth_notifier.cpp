#include "app/services/auth/auth_notifier.h"

#include "app/services/badge/app_badge_service.h"

#include <algorithm>
#include <utility>

#include "app/services/auth/access_token_claims.h"
#include "app/services/auth/account_device_identity.h"
#include "app/services/auth/auth_client.h"
#include "app/services/auth/push_token_registrar.h"
#include "app/services/hub/hub_url.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

void authLog(const QString& message) { consoleLog(u"auth", message); }

AuthFailure secureStorageFailure(const SecureStorageError& error) {
  return AuthFailure::of(AuthFailure::Kind::store, error.message);
}

// What an operation returns when its holder went away during a wait.
AuthFailure gone() { return AuthFailure::of(AuthFailure::Kind::cancelled, QStringLiteral("gone")); }

struct SignInDevice {
  QString id;
  QString name;
};

// The device id and name a sign-in sends; a given name is taken as it is.
QCoro::Task<AuthResult<SignInDevice>> signInDevice(std::shared_ptr<AccountDeviceIdentity> identity,
                                                   std::optional<QString> name, AliveToken alive) {
  auto id = co_await identity->getOrCreateClientDeviceId();
  if (!alive) co_return fail(gone());
  if (!id) co_return fail(id.error());
  if (!name) {
    name = co_await identity->suggestedDeviceName();
    if (!alive) co_return fail(gone());
  }
  co_return SignInDevice{.id = id.value(), .name = *name};
}

template <class T>
QCoro::Task<void> completeWith(QCoro::Task<T> task, Completer<std::optional<T>> done, std::shared_ptr<void> keep) {
  T result = co_await std::move(task);
  done.complete(std::optional<T>(std::move(result)));
  keep.reset();
}

// The task's result, or none when it has not finished within `limit`. The task
// keeps running to its end; `keep` holds what it needs alive until then.
template <class T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, Millis limit, std::shared_ptr<void> keep) {
  Completer<std::optional<T>> done;
  spawn(completeWith(std::move(task), done, std::move(keep)), "auth store call");
  Timer timer;
  timer.start(limit, [done]() mutable { done.complete(std::nullopt); });
  co_return co_await done.future();
}

QString timedOut(Millis limit) {
  return QStringLiteral("the secure store did not answer within %1 ms").arg(limit.count());
}

// Refreshes the daemon's offline grant; failures are logged only. Touches nothing
// of the holder, which may be gone by the time the hub answers.
// The client and the grant store point into the notifier and its secure store, so
// nothing of theirs is touched once the notifier is gone.
QCoro::Task<void> refreshOfflineGrant(AliveToken alive, AuthClient client, std::shared_ptr<OfflineGrantStore> grants,
                                      QString daemonId, QString accessToken, QString accountId) {
  auto issued = co_await client.issueOfflineDirectGrant(accessToken, daemonId);
  if (!alive) co_return;
  if (!issued) {
    authLog(QStringLiteral("offline grant refresh failed for ") + daemonId + QStringLiteral(": ") +
            issued.error().toString());
    co_return;
  }
  OfflineGrant grant{.daemonId = daemonId,
                     .accountId = accountId,
                     .token = issued.value().token,
                     .expiresAt = issued.value().expiresAt};
  auto stored = co_await grants->put(std::move(grant));
  if (!stored) {
    authLog(QStringLiteral("offline grant refresh failed for ") + daemonId + QStringLiteral(": ") +
            stored.error().toString());
  }
}

bool sessionEnded(AuthStatus status) { return status == AuthStatus::unauthenticated || status == AuthStatus::revoked; }

}  // namespace

AuthNotifier::AuthNotifier(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.secureStorage) deps_.secureStorage = std::make_shared<SecureStorageService>(*deps_.secureStore);
  store_ = deps_.secureStorage;
  if (!deps_.deviceIdentity) deps_.deviceIdentity = std::make_shared<AccountDeviceIdentity>(store_);
  offlineGrants_ = std::make_shared<OfflineGrantStore>(*deps_.secureStore);
  http_ = std::make_unique<HttpClient>();
  // On a later turn: the holder is published to its container before it changes.
  const AliveToken alive = alive_.token();
  scheduleMicrotask([this, alive] {
    if (alive) spawn(_restore(), "auth restore");
  });
}

AuthNotifier::~AuthNotifier() = default;

AuthClient AuthNotifier::_client() const {
  const QString url = deps_.hubUrl ? deps_.hubUrl() : QString();
  return AuthClient(hubHttpBase(url), *http_);
}

QCoro::Task<void> AuthNotifier::waitRestored() {
  Future<void> restored = restored_.future();
  try {
    co_await restored;
  } catch (...) {
    // The holder went away before its restore finished; nothing to wait for.
  }
}

// --- restore and refresh -----------------------------------------------------

QCoro::Task<void> AuthNotifier::_restore() {
  const AliveToken alive = alive_.token();
  const quint64 generation = sessionGeneration_;
  const std::shared_ptr<SecureStorageService> store = store_;
  // Converted once here: a converted temporary inside a co_await expression is not safe with this compiler.
  const std::shared_ptr<void> keep = store;
  std::optional<QString> failure;
  std::optional<QString> refreshToken;
  std::optional<std::map<QString, QString>> fields;

  // Each read has its own bound, and the first failure ends the restore: a hung
  // store costs one time-out, not two.
  auto token = co_await withTimeout(store->getAccountRefreshToken(), kRestoreReadTimeout, keep);
  if (!alive) co_return;
  if (!token) {
    failure = timedOut(kRestoreReadTimeout);
  } else if (!*token) {
    failure = token->error().message;
  } else {
    refreshToken = token->value();
    auto metadata = co_await withTimeout(store->getAccountSessionMetadata(), kRestoreReadTimeout, keep);
    if (!alive) co_return;
    if (!metadata) {
      failure = timedOut(kRestoreReadTimeout);
    } else if (!*metadata) {
      failure = metadata->error().message;
    } else {
      fields = metadata->value();
    }
  }

  if (!_stillCurrent(generation) || signInsRunning_ > 0) {
    // A sign-in began while the store was read; the state is its own now.
    authLog(QStringLiteral("restore finished after a sign-in began — leaving the state to it"));
  } else if (!failure) {
    if (!refreshToken || refreshToken->isEmpty()) {
      publish(AuthState{.status = AuthStatus::unauthenticated});
    } else {
      auto field = [&fields](const char* key) -> std::optional<QString> {
        if (!fields) return std::nullopt;
        auto it = fields->find(QString::fromLatin1(key));
        return it == fields->end() ? std::nullopt : std::optional<QString>(it->second);
      };
      publish(AuthState{.status = AuthStatus::signingIn,
                        .accountId = field("account_id"),
                        .deviceId = field("device_id"),
                        .familyId = field("family_id"),
                        .username = field("username"),
                        .hasSavedSession = true});
      // A token that cannot be read there has already become a transient failure.
      (void)co_await _refresh();
      if (!alive) co_return;
    }
  } else {
    authLog(QStringLiteral("restore refresh failed (transient, will retry): ") + *failure);
    publish(state().copyWith(AuthStatus::signingIn, {.error = *failure}));
    _scheduleRetry();
  }
  restored_.complete();
}

QCoro::Task<AuthResult<void>> AuthNotifier::_refresh() {
  if (refreshInFlight_) {
    Future<AuthResult<void>> running = *refreshInFlight_;
    try {
      co_return co_await running;
    } catch (...) {
      co_return fail(AuthFailure::of(AuthFailure::Kind::cancelled, QStringLiteral("the session holder went away")));
    }
  }
  // The marker covers the read of the stored token too, so a second caller arriving
  // meanwhile joins this refresh instead of starting its own.
  Completer<AuthResult<void>> mine;
  refreshInFlight_ = mine.future();
  const AliveToken alive = alive_.token();
  AuthResult<void> outcome = co_await _refreshOnce();
  if (alive) refreshInFlight_.reset();
  mine.complete(outcome);
  co_return outcome;
}

QCoro::Task<AuthResult<void>> AuthNotifier::_refreshOnce() {
  const AliveToken alive = alive_.token();
  // Taken before the token is chosen: a token read while another session began
  // belongs to the earlier one.
  const quint64 generation = sessionGeneration_;
  if (signInsRunning_ > 0) {
    authLog(QStringLiteral("refresh skipped while a sign-in is under way"));
    co_return AuthResult<void>();
  }
  std::optional<QString> token = pendingRefreshToken_;
  if (!token) {
    const std::shared_ptr<SecureStorageService> store = store_;
    auto stored = co_await store->getAccountRefreshToken();
    if (!alive) co_return fail(gone());
    if (!_stillCurrent(generation) || signInsRunning_ > 0) {
      authLog(QStringLiteral("refresh token read finished for an earlier session — discarding"));
      co_return AuthResult<void>();
    }
    if (!stored) {
      // Transient like any other refresh failure, so a timer-started refresh keeps
      // retrying instead of stopping here.
      const AuthFailure failure = secureStorageFailure(stored.error());
      authLog(QStringLiteral("refresh could not read the stored refresh token (transient, will retry): ") +
              failure.message);
      _markTransientRefreshFailure(failure.message);
      co_return fail(failure);
    }
    token = stored.value();
  }
  if (token && !token->isEmpty()) {
    co_await _refreshUsing(*token, generation);
    co_return AuthResult<void>();
  }
  if (state().status != AuthStatus::unauthenticated) {
    publish(state().copyWith(AuthStatus::revoked, {.hasSavedSession = false}));
  }
  co_return AuthResult<void>();
}

QCoro::Task<void> AuthNotifier::_refreshUsing(QString refreshToken, quint64 generation) {
  const AliveToken alive = alive_.token();
  const std::shared_ptr<SecureStorageService> store = store_;
  const AuthClient client = _client();

  // A later session, or an ended one, must not take this answer.
  auto overtaken = [this, generation]() {
    if (sessionEnded(state().status)) {
      authLog(QStringLiteral("refresh finished but user is already ") + authStatusName(state().status) +
              QStringLiteral(" — discarding"));
      return true;
    }
    if (generation != sessionGeneration_) {
      authLog(QStringLiteral("refresh finished for an earlier session — discarding"));
      return true;
    }
    return false;
  };

  auto answer = co_await client.refresh(refreshToken);
  if (!alive) co_return;
  if (!answer) {
    const AuthFailure& failure = answer.error();
    if (failure.isHttp(401)) {
      if (state().status == AuthStatus::unauthenticated) {
        authLog(QStringLiteral("refresh 401 after explicit logout — discarding"));
        co_return;
      }
      if (generation != sessionGeneration_) co_return;
      co_await _endSessionAfterRefusal(failure.http.error, generation);
      co_return;
    }
    if (generation != sessionGeneration_) co_return;
    if (failure.isHttp()) {
      authLog(QStringLiteral("refresh http error (will retry): ") + failure.toString());
      _markTransientRefreshFailure(failure.http.error);
    } else {
      authLog(QStringLiteral("refresh transient network error (will retry): ") + failure.toString());
      _markTransientRefreshFailure(failure.toString());
    }
    co_return;
  }
  if (overtaken()) co_return;
  const AuthSession session = answer.value();

  co_await _persistRotatedToken(session.refreshToken, generation);
  if (!alive) co_return;
  if (overtaken()) {
    // Sign-out may have deleted the stored session before this write landed.
    if (sessionEnded(state().status)) (void)co_await store->deleteAccountAuth();
    co_return;
  }

  const std::optional<AccessTokenClaims> claims = claimsFromAccessToken(session.accessToken);
  std::optional<QString> accountId = claims ? std::optional<QString>(claims->accountId) : state().accountId;
  const std::optional<QString> deviceId = claims ? std::optional<QString>(claims->deviceId) : state().deviceId;
  const std::optional<QString> familyId = claims ? std::optional<QString>(claims->familyId) : state().familyId;
  std::optional<QString> username = state().username;

  auto me = co_await client.me(session.accessToken);
  if (!alive) co_return;
  if (me) {
    username = me.value().username;
    accountId = me.value().accountId;
  } else {
    authLog(QStringLiteral("/me after refresh failed: ") + me.error().toString());
  }
  if (overtaken()) co_return;

  if (accountId && deviceId && familyId && username) {
    auto saved = co_await store->saveAccountSessionMetadata(*accountId, *deviceId, *familyId, *username);
    if (!alive) co_return;
    if (overtaken()) {
      if (sessionEnded(state().status)) (void)co_await store->deleteAccountAuth();
      co_return;
    }
    if (!saved) {
      authLog(QStringLiteral("refresh transient network error (will retry): ") + saved.error().message);
      _markTransientRefreshFailure(saved.error().message);
      co_return;
    }
  }

  publish(state().copyWith(AuthStatus::authenticated, {.accountId = accountId,
                                                       .deviceId = deviceId,
                                                       .familyId = familyId,
                                                       .accessToken = session.accessToken,
                                                       .accessExpiresAt = session.accessExpiresAt,
                                                       .username = username,
                                                       .hasSavedSession = true,
                                                       .clearError = true}));
  _scheduleRefresh();
}

QCoro::Task<void> AuthNotifier::_endSessionAfterRefusal(QString hubError, quint64 generation) {
  const AliveToken alive = alive_.token();
  const std::shared_ptr<SecureStorageService> store = store_;
  auto deleted = co_await store->deleteAccountAuth();
  if (!alive || generation != sessionGeneration_) co_return;
  if (!deleted) authLog(QStringLiteral("deleting the refused session failed: ") + deleted.error().message);
  pendingRefreshToken_.reset();
  refreshTimer_.stop();
  ++sessionGeneration_;
  publish(state().copyWith(AuthStatus::revoked,
                           {.error = hubError, .hasSavedSession = false, .clearAccessToken = true}));
}

QCoro::Task<void> AuthNotifier::_persistRotatedToken(QString token, quint64 generation) {
  const AliveToken alive = alive_.token();
  const std::shared_ptr<SecureStorageService> store = store_;
  // The pending token belongs to one session: a later one has its own.
  if (!_stillCurrent(generation)) co_return;
  // The hub has retired the stored token; until the store has this one, the next
  // refresh must send it.
  pendingRefreshToken_ = token;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto written = co_await store->saveAccountRefreshToken(token);
    if (!alive || !_stillCurrent(generation)) co_return;
    if (written) {
      if (pendingRefreshToken_ == token) pendingRefreshToken_.reset();
      co_return;
    }
    authLog(QStringLiteral("refresh token write failed (attempt %1/2): ").arg(attempt) + written.error().message);
  }
}

void AuthNotifier::_markTransientRefreshFailure(const QString& message) {
  const AuthState& s = state();
  if (sessionEnded(s.status)) return;
  const AuthStatus next =
      s.status == AuthStatus::authenticated && !s.accessExpiringSoon() ? AuthStatus::authenticated : AuthStatus::signingIn;
  publish(s.copyWith(next, {.error = message}));
  _scheduleRetry();
}

void AuthNotifier::_scheduleRetry() {
  refreshTimer_.stop();
  refreshTimer_.start(retryDelay_, [this] { _onTimer(); });
  const qint64 doubledSeconds = (retryDelay_.count() / 1000) * 2;
  retryDelay_ = std::clamp(Millis(doubledSeconds * 1000), kInitialRetryDelay, kMaxRetryDelay);
}

void AuthNotifier::_scheduleRefresh() {
  refreshTimer_.stop();
  retryDelay_ = kInitialRetryDelay;
  if (!state().accessExpiresAt) return;
  const qint64 seconds =
      std::clamp<qint64>(*state().accessExpiresAt - Clock::current().wallSeconds() - kAccessExpiringSoonSeconds, 15, 3600);
  refreshTimer_.start(Millis(seconds * 1000), [this] { _onTimer(); });
}

void AuthNotifier::_onTimer() { spawn(_refresh(), "auth refresh timer"); }

QCoro::Task<void> AuthNotifier::refreshIfNeeded() {
  if (state().status == AuthStatus::authenticated && state().accessExpiringSoon()) (void)co_await _refresh();
}

QCoro::Task<void> AuthNotifier::ensureFreshForHub() {
  const AliveToken alive = alive_.token();
  co_await waitRestored();
  if (!alive) co_return;
  switch (state().status) {
    case AuthStatus::authenticated:
      co_await refreshIfNeeded();
      break;
    case AuthStatus::restoring:
    case AuthStatus::signingIn:
      (void)co_await _refresh();
      break;
    case AuthStatus::unauthenticated:
    case AuthStatus::revoked:
    case AuthStatus::accountRequired:
      break;
  }
}

// --- hooks of the hub link ---------------------------------------------------

QCoro::Task<void> AuthNotifier::handleAccessTokenRejected(QString reason) {
  // A late close for a session that has ended, or one that a sign-in is replacing:
  // there is nothing to refresh, and refreshing would end the state that is there.
  if (sessionEnded(state().status) || signInsRunning_ > 0) {
    authLog(QStringLiteral("access token rejected while ") +
            (signInsRunning_ > 0 ? QStringLiteral("a sign-in is under way") : authStatusName(state().status)) +
            QStringLiteral(" — ignoring: ") + reason);
    co_return;
  }
  authLog(QStringLiteral("access token rejected; refreshing: ") + reason);
  refreshTimer_.stop();
  publish(state().copyWith(AuthStatus::signingIn, {.error = reason, .clearAccessToken = true}));
  (void)co_await _refresh();
}

QCoro::Task<void> AuthNotifier::handleServerRevocation(QString reason) {
  if (state().status == AuthStatus::unauthenticated) co_return;
  authLog(QStringLiteral("server revocation: ") + reason);
  const AliveToken alive = alive_.token();
  const std::shared_ptr<SecureStorageService> store = store_;
  auto deleted = co_await store->deleteAccountAuth();
  if (!alive) co_return;
  if (!deleted) authLog(QStringLiteral("deleting the revoked session failed: ") + deleted.error().message);
  pendingRefreshToken_.reset();
  refreshTimer_.stop();
  ++sessionGeneration_;
  if (reason == u"logout") {
    publish(state().copyWith(AuthStatus::unauthenticated,
                             {.hasSavedSession = false, .clearAccessToken = true, .clearError = true}));
  } else {
    publish(state().copyWith(AuthStatus::revoked, {.error = reason, .hasSavedSession = false, .clearAccessToken = true}));
  }
}

QCoro::Task<void> AuthNotifier::handleAccountRequired(QString reason) {
  authLog(QStringLiteral("account required: ") + reason);
  if (state().status == AuthStatus::authenticated && state().hasAccessToken()) {
    authLog(QStringLiteral("account_required ignored; account token is already present"));
    co_return;
  }
  if (state().status == AuthStatus::unauthenticated) co_return;
  refreshTimer_.stop();
  publish(state().copyWith(AuthStatus::accountRequired, {.error = reason, .clearAccessToken = true}));
}

// --- session operations ------------------------------------------------------

// Counts the sign-in as running for as long as the operation lasts.
class AuthNotifier::SignInScope {
 public:
  SignInScope(AuthNotifier& owner, AliveToken alive) : owner_(&owner), alive_(std::move(alive)) {
    ++owner_->signInsRunning_;
  }
  SignInScope(SignInScope&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), alive_(other.alive_) {}
  SignInScope(const SignInScope&) = delete;
  SignInScope& operator=(const SignInScope&) = delete;
  SignInScope& operator=(SignInScope&&) = delete;
  ~SignInScope() {
    if (owner_ && alive_) --owner_->signInsRunning_;
  }

 private:
  AuthNotifier* owner_;
  AliveToken alive_;
};

AuthNotifier::SignInScope AuthNotifier::_beginSignIn() {
  SignInScope scope(*this, alive_.token());
  // A new session begins: whatever the stored one's refresh or retry brings back
  // belongs to the earlier session.
  ++sessionGeneration_;
  refreshTimer_.stop();
  publish(state().copyWith(AuthStatus::signingIn, {.clearError = true}));
  return scope;
}

std::optional<AuthFailure> AuthNotifier::_applySession(const AuthSession& session, const QString& username,
                                                       quint64 generation) {
  if (sessionEnded(state().status)) {
    authLog(QStringLiteral("session apply discarded — user is already ") + authStatusName(state().status));
    return AuthFailure::of(AuthFailure::Kind::state,
                           QStringLiteral("the new session was discarded: the account is already ") +
                               authStatusName(state().status));
  }
  if (!_stillCurrent(generation)) {
    authLog(QStringLiteral("session apply discarded — a later sign-in or sign-out came first"));
    return AuthFailure::of(AuthFailure::Kind::state,
                           QStringLiteral("the new session was discarded: a later sign-in or sign-out came first"));
  }
  ++sessionGeneration_;
  // Until the store has the new refresh token, refreshes use it from here.
  pendingRefreshToken_ = session.refreshToken;
  publish(AuthState{.status = AuthStatus::authenticated,
                    .accountId = session.accountId,
                    .deviceId = session.deviceId,
                    .familyId = session.familyId,
                    .accessToken = session.accessToken,
                    .accessExpiresAt = session.accessExpiresAt,
                    .username = username,
                    .hasSavedSession = true});
  _scheduleRefresh();
  spawn(_persistSession(session, username), "auth session persist");
  if (!pushRegistrar_) {
    pushRegistrar_ = std::make_unique<PushTokenRegistrar>(
        std::make_unique<NullPushProviderAdapter>(),
        [](const QString& error) { authLog(QStringLiteral("push register ignored error: ") + error); });
  }
  spawn(pushRegistrar_->registerAfterLogin(session.accessToken), "auth push registration");
  return std::nullopt;
}

QCoro::Task<void> AuthNotifier::_persistSession(AuthSession session, QString username) {
  const AliveToken alive = alive_.token();
  const quint64 generation = sessionGeneration_;
  const std::shared_ptr<SecureStorageService> store = store_;
  const std::shared_ptr<void> keep = store;
  // A sign-out (or another session) that came in while a write was under way: stop
  // writing, and when the session has ended, take back what may have landed after
  // the sign-out deleted it.
  auto overtaken = [this, alive, generation, store]() -> QCoro::Task<bool> {
    if (!alive) co_return true;
    if (_stillCurrent(generation)) co_return false;
    authLog(QStringLiteral("session persist stopped — the session is no longer current"));
    if (sessionEnded(state().status)) (void)co_await store->deleteAccountAuth();
    co_return true;
  };
  auto token = co_await withTimeout(store->saveAccountRefreshToken(session.refreshToken), kRestoreReadTimeout, keep);
  const bool stopAfterToken = co_await overtaken();
  if (stopAfterToken) co_return;
  if (!token || !*token) {
    authLog(QStringLiteral("session persist failed: ") + (token ? token->error().message : timedOut(kRestoreReadTimeout)));
    co_return;
  }
  if (pendingRefreshToken_ == session.refreshToken) pendingRefreshToken_.reset();
  auto metadata = co_await withTimeout(
      store->saveAccountSessionMetadata(session.accountId, session.deviceId, session.familyId, username),
      kRestoreReadTimeout, keep);
  const bool stopAfterMetadata = co_await overtaken();
  if (stopAfterMetadata) co_return;
  if (!metadata || !*metadata) {
    authLog(QStringLiteral("session persist failed: ") +
            (metadata ? metadata->error().message : timedOut(kRestoreReadTimeout)));
  }
}

struct AuthNotifier::PasswordEntry {
  // The hub call that answers with the new session.
  QCoro::Task<AuthResult<AuthSession>> (AuthClient::*call)(QString, QString, QString, QString) const;
  // What a failure other than the hub's own answer is reported as.
  const char* failedPrefix;
  // Set: the request's start and success are logged under this name.
  const char* logName;
};

QCoro::Task<AuthResult<void>> AuthNotifier::login(QString username, QString password,
                                                  std::optional<QString> deviceName) {
  return _enterWithPassword({&AuthClient::login, "Sign-in failed: ", "login"}, std::move(username), std::move(password),
                            std::move(deviceName));
}

QCoro::Task<AuthResult<void>> AuthNotifier::signup(QString username, QString password,
                                                   std::optional<QString> deviceName) {
  return _enterWithPassword({&AuthClient::signup, "Sign-up failed: ", nullptr}, std::move(username),
                            std::move(password), std::move(deviceName));
}

QCoro::Task<AuthResult<void>> AuthNotifier::_enterWithPassword(PasswordEntry entry, QString username, QString password,
                                                               std::optional<QString> deviceName) {
  const AliveToken alive = alive_.token();
  const SignInScope running = _beginSignIn();
  const quint64 generation = sessionGeneration_;
  const AuthClient client = _client();

  // Recorded only while this attempt still owns the state; every failure ends its
  // signingIn.
  auto refuse = [this, generation, prefix = entry.failedPrefix](const AuthFailure& failure) {
    if (!_stillCurrent(generation)) return;
    if (failure.isHttp()) {
      publish(state().copyWith(AuthStatus::unauthenticated, {.error = failure.http.error}));
    } else {
      publish(state().copyWith(AuthStatus::unauthenticated,
                               {.error = QString::fromLatin1(prefix) + failure.toString()}));
    }
  };

  auto device = co_await signInDevice(deps_.deviceIdentity, std::move(deviceName), alive);
  if (!alive) co_return fail(gone());
  if (!device) {
    refuse(device.error());
    co_return fail(device.error());
  }

  if (entry.logName) authLog(QString::fromLatin1(entry.logName) + QStringLiteral(" request start"));
  auto session = co_await (client.*entry.call)(username, password, device.value().name, device.value().id);
  if (!alive) co_return fail(gone());
  if (!session) {
    refuse(session.error());
    co_return fail(session.error());
  }
  if (entry.logName) authLog(QString::fromLatin1(entry.logName) + QStringLiteral(" request ok"));
  if (auto discarded = _applySession(session.value(), username, generation)) co_return fail(*discarded);
  co_return AuthResult<void>();
}

QCoro::Task<AuthResult<void>> AuthNotifier::redeemOAuthSession(QString code, QString deviceName,
                                                               std::optional<QString> provider,
                                                               std::optional<QString> codeVerifier) {
  const AliveToken alive = alive_.token();
  const SignInScope running = _beginSignIn();
  const quint64 generation = sessionGeneration_;
  const AuthClient client = _client();

  auto device = co_await signInDevice(deps_.deviceIdentity, std::move(deviceName), alive);
  if (!alive) co_return fail(gone());
  if (!device) co_return fail(device.error());

  auto session = co_await client.redeemOAuthSession(code, device.value().name, device.value().id, codeVerifier);
  if (!alive) co_return fail(gone());
  if (!session) {
    if (session.error().isHttp() && _stillCurrent(generation)) {
      publish(state().copyWith(AuthStatus::unauthenticated, {.error = session.error().http.error}));
    }
    co_return fail(session.error());
  }
  QString username = provider && !provider->isEmpty() ? *provider + QStringLiteral(" account")
                                                      : QStringLiteral("OAuth account");
  auto me = co_await client.me(session.value().accessToken);
  if (!alive) co_return fail(gone());
  if (me) {
    username = me.value().username;
  } else {
    authLog(QStringLiteral("/me after oauth failed: ") + me.error().toString());
  }
  if (auto discarded = _applySession(session.value(), username, generation)) co_return fail(*discarded);
  co_return AuthResult<void>();
}

QCoro::Task<AuthResult<void>> AuthNotifier::logout() {
  const AliveToken alive = alive_.token();
  const std::shared_ptr<SecureStorageService> store = store_;
  const AuthClient client = _client();
  const QString accessToken = state().token();

  auto stored = co_await store->getAccountRefreshToken();
  if (!alive) co_return fail(gone());
  if (!stored) co_return fail(secureStorageFailure(stored.error()));
  if (!accessToken.isEmpty()) {
    auto answer = co_await client.logout(accessToken, stored.value());
    if (!alive) co_return fail(gone());
    if (!answer) authLog(QStringLiteral("logout ignored error: ") + answer.error().toString());
  }
  auto deleted = co_await store->deleteAccountAuth();
  if (!alive) co_return fail(gone());
  if (!deleted) co_return fail(secureStorageFailure(deleted.error()));
  pendingRefreshToken_.reset();
  refreshTimer_.stop();
  capabilityCache_.clear();
  ++sessionGeneration_;
  publish(AuthState{.status = AuthStatus::unauthenticated});
  spawn(AppBadgeService::clear(), "badge clear at sign-out");
  co_return AuthResult<void>();
}

// --- account management ------------------------------------------------------

QCoro::Task<std::optional<QString>> AuthNotifier::_sessionToken() {
  const AliveToken alive = alive_.token();
  co_await refreshIfNeeded();
  if (!alive) co_return std::nullopt;
  if (state().status != AuthStatus::authenticated || !state().hasAccessToken()) co_return std::nullopt;
  co_return state().token();
}

template <class T, class Call>
QCoro::Task<AuthResult<T>> AuthNotifier::_withSessionToken(Call call) {
  const AuthClient client = _client();
  const std::optional<QString> token = co_await _sessionToken();
  if (!token) co_return fail(AuthFailure::missingSession());
  auto calling = call(client, *token);
  co_return co_await std::move(calling);
}

QCoro::Task<AuthResult<EnrollmentCodeResult>> AuthNotifier::createEnrollmentCode(std::optional<int> ttlSeconds) {
  return _withSessionToken<EnrollmentCodeResult>([ttlSeconds](const AuthClient& client, const QString& token) {
    return client.createEnrollmentCode(token, ttlSeconds);
  });
}

QCoro::Task<AuthResult<Json>> AuthNotifier::revokeMachine(QString daemonId) {
  return _withSessionToken<Json>([daemonId](const AuthClient& client, const QString& token) {
    return client.revokeMachine(token, daemonId);
  });
}

QCoro::Task<AuthResult<Json>> AuthNotifier::uninstallMachine(QString daemonId) {
  return _withSessionToken<Json>([daemonId](const AuthClient& client, const QString& token) {
    return client.uninstallMachine(token, daemonId);
  });
}

QCoro::Task<AuthResult<void>> AuthNotifier::removeDevice(QString deviceId) {
  return _withSessionToken<void>([deviceId](const AuthClient& client, const QString& token) {
    return client.deleteDevice(token, deviceId);
  });
}

QCoro::Task<AuthResult<void>> AuthNotifier::renameDevice(QString deviceId, QString name) {
  return _withSessionToken<void>([deviceId, name](const AuthClient& client, const QString& token) {
    return client.renameDevice(token, deviceId, name);
  });
}

// --- daemon capabilities and offline grants ----------------------------------

QCoro::Task<AuthResult<DaemonCapabilityResult>> AuthNotifier::issueDaemonCapability(
    QString daemonId, QString route, std::optional<QString> workspaceId) {
  const AliveToken alive = alive_.token();
  const QString key = daemonId + u'|' + route + u'|' + workspaceId.value_or(QString());
  // A local copy, never the entry itself: QCoro's return_value moves from any lvalue it
  // is handed, and would leave the cached token empty for its next reuse.
  if (std::optional<DaemonCapabilityResult> cached = _cachedCapability(key)) co_return *cached;

  co_await ensureFreshForHub();
  if (!alive) co_return fail(gone());
  if (state().status != AuthStatus::authenticated || !state().hasAccessToken()) {
    co_return fail(AuthFailure::missingSession());
  }
  const QString token = state().token();
  const QString accountId = state().accountId.value_or(QString());
  const AuthClient client = _client();
  auto issued = co_await client.issueDaemonCapability(token, daemonId, route, kDaemonCapabilityTtlSeconds, workspaceId);
  if (!alive) co_return fail(gone());
  if (!issued) co_return fail(issued.error());
  if (issued.value().token.isEmpty()) {
    co_return fail(AuthFailure::of(AuthFailure::Kind::format, QStringLiteral("missing token")));
  }
  capabilityCache_.insert_or_assign(key, CachedCapability{.accountId = accountId, .result = issued.value()});
  if (!accountId.isEmpty()) {
    spawn(refreshOfflineGrant(alive_.token(), client, offlineGrants_, daemonId, token, accountId),
          "auth offline grant refresh");
  }
  co_return issued.value();
}

std::optional<DaemonCapabilityResult> AuthNotifier::_cachedCapability(const QString& key) {
  const auto it = capabilityCache_.find(key);
  if (it == capabilityCache_.end()) return std::nullopt;
  const qint64 remaining = it->second.result.expiresAt - Clock::current().wallSeconds();
  const bool sameAccount = it->second.accountId == state().accountId.value_or(QString());
  if (remaining > kCapabilityMinRemainingSeconds && sameAccount && !it->second.result.token.isEmpty()) {
    return it->second.result;
  }
  capabilityCache_.erase(it);
  return std::nullopt;
}

QCoro::Task<AuthResult<std::optional<OfflineGrant>>> AuthNotifier::offlineGrantFor(QString daemonId) {
  const QString accountId = state().accountId.value_or(QString());
  const std::shared_ptr<OfflineGrantStore> grants = offlineGrants_;
  co_return co_await grants->get(daemonId, accountId);
}

}  // namespace wendrake
