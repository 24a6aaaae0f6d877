#pragma once
// The state holder of the account session. It restores the saved session at start,
// keeps the access token fresh with a rotating refresh token (one refresh at a time,
// transient failures retried on a growing delay), ends the session on a 401 or a hub
// revocation, and runs the account operations that need a session. Its hooks take
// what the hub link learns about the token. Operations never throw: failures come
// back as AuthResult, and the state records them as described per operation.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/auth/account_records.h"
#include "app/services/auth/auth_failure.h"
#include "app/services/auth/auth_state.h"
#include "app/services/auth/offline_grant_store.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class AccountDeviceIdentity;
class AuthClient;
class HttpClient;
class PushTokenRegistrar;
class SecureStoreBridge;
class SecureStorageService;

inline constexpr Millis kInitialRetryDelay{5'000};
inline constexpr Millis kMaxRetryDelay{120'000};
inline constexpr Millis kRestoreReadTimeout{3'000};
inline constexpr int kDaemonCapabilityTtlSeconds = 300;
// A cached capability with this many seconds left or fewer is not handed out.
inline constexpr qint64 kCapabilityMinRemainingSeconds = 60;

class AuthNotifier : public Notifier<AuthState> {
 public:
  struct Deps {
    // The platform store; must outlive the holder.
    SecureStoreBridge* secureStore = nullptr;
    // The hub WebSocket address now; read for every call to the hub.
    std::function<QString()> hubUrl;
    // The account keys' facade; made over secureStore when not given.
    std::shared_ptr<SecureStorageService> secureStorage;
    // Made over the same store when not given.
    std::shared_ptr<AccountDeviceIdentity> deviceIdentity;
  };

  // Starts the restore of the saved session on a later turn.
  explicit AuthNotifier(Deps deps);
  ~AuthNotifier() override;

  // Completes once the start-up restore has finished, whatever its outcome.
  QCoro::Task<void> waitRestored();

  // Refreshes when authenticated and the access token is expiring soon.
  QCoro::Task<void> refreshIfNeeded();
  // Waits for the restore; then refreshes when needed (authenticated) or at once
  // (restoring, signingIn). Read the state afterwards for the token.
  QCoro::Task<void> ensureFreshForHub();
  // Whether this holder (and so its container) still lives: a wait on it returns
  // normally even when it went meanwhile.
  AliveToken aliveToken() const { return alive_.token(); }

  // Hooks of the hub link: close codes 4402, 4401 and 4403, with the close reason
  // or "code_" and the code.
  QCoro::Task<void> handleAccessTokenRejected(QString reason);
  QCoro::Task<void> handleServerRevocation(QString reason);
  QCoro::Task<void> handleAccountRequired(QString reason);

  // Session operations: the state records the failure, and it is also returned. A
  // session thrown away because a sign-out, a revocation or a later sign-in came
  // first is a failure too (kind `state`), and leaves the state to what came first.
  QCoro::Task<AuthResult<void>> login(QString username, QString password,
                                      std::optional<QString> deviceName = std::nullopt);
  QCoro::Task<AuthResult<void>> signup(QString username, QString password,
                                       std::optional<QString> deviceName = std::nullopt);
  QCoro::Task<AuthResult<void>> redeemOAuthSession(QString code, QString deviceName,
                                                   std::optional<QString> provider = std::nullopt,
                                                   std::optional<QString> codeVerifier = std::nullopt);
  // Ends in unauthenticated; a failure of the secure store is returned and leaves
  // the state as it was.
  QCoro::Task<AuthResult<void>> logout();

  // Account management: 401 "missing_account_session" without a session; the state
  // is never changed by them.
  QCoro::Task<AuthResult<EnrollmentCodeResult>> createEnrollmentCode(std::optional<int> ttlSeconds = std::nullopt);
  QCoro::Task<AuthResult<Json>> revokeMachine(QString daemonId);
  QCoro::Task<AuthResult<Json>> uninstallMachine(QString daemonId);
  QCoro::Task<AuthResult<void>> removeDevice(QString deviceId);
  QCoro::Task<AuthResult<void>> renameDevice(QString deviceId, QString name);

  // A capability token for one daemon, route kind ("webrtc", "direct",
  // "regional_relay", "hub_proxy") and workspace; served from memory while more than
  // 60 s of it remain and it belongs to the signed-in account, as often as it is asked
  // for; an empty token is never returned (a hub answer without one fails). Each token fetched
  // from the hub also refreshes the daemon's offline grant in the background.
  QCoro::Task<AuthResult<DaemonCapabilityResult>> issueDaemonCapability(
      QString daemonId, QString route, std::optional<QString> workspaceId = std::nullopt);
  // The daemon's usable offline grant for the signed-in account, or none.
  QCoro::Task<AuthResult<std::optional<OfflineGrant>>> offlineGrantFor(QString daemonId);

  // Tests: whether a refresh or retry is scheduled, and the delay the next retry waits.
  bool refreshScheduled() const { return refreshTimer_.isActive(); }
  Millis nextRetryDelay() const { return retryDelay_; }

 private:
  struct CachedCapability {
    QString accountId;
    DaemonCapabilityResult result;
  };

  // A copy of the usable cached capability under `key`; an expiring, foreign or empty
  // entry is dropped and none returned.
  std::optional<DaemonCapabilityResult> _cachedCapability(const QString& key);
  QCoro::Task<void> _restore();
  QCoro::Task<AuthResult<void>> _refresh();
  QCoro::Task<AuthResult<void>> _refreshOnce();
  // `generation` is the session the token was chosen for.
  QCoro::Task<void> _refreshUsing(QString refreshToken, quint64 generation);
  QCoro::Task<void> _endSessionAfterRefusal(QString hubError, quint64 generation);
  QCoro::Task<void> _persistRotatedToken(QString token, quint64 generation);
  QCoro::Task<void> _persistSession(AuthSession session, QString username);
  // What tells a sign-up from a sign-in with username and password.
  struct PasswordEntry;
  QCoro::Task<AuthResult<void>> _enterWithPassword(PasswordEntry entry, QString username, QString password,
                                                   std::optional<QString> deviceName);
  // Starts a sign-in, sign-up or OAuth redemption; the returned scope ends it.
  class SignInScope;
  SignInScope _beginSignIn();
  // Whether a state change of the sign-in that began in `generation` may still be
  // recorded: no sign-out, revocation or later sign-in has come in between.
  bool _stillCurrent(quint64 generation) const { return generation == sessionGeneration_; }
  // None when applied; otherwise why the session was thrown away.
  std::optional<AuthFailure> _applySession(const AuthSession& session, const QString& username, quint64 generation);
  void _markTransientRefreshFailure(const QString& message);
  void _scheduleRetry();
  void _scheduleRefresh();
  void _onTimer();
  AuthClient _client() const;
  // The management operations' guard: the access token when authenticated.
  QCoro::Task<std::optional<QString>> _sessionToken();
  // One management call with that token, on the client as it was before the refresh;
  // "missing session" without the token.
  template <class T, class Call>
  QCoro::Task<AuthResult<T>> _withSessionToken(Call call);
  void publish(AuthState next) { setState(std::move(next)); }

  Deps deps_;
  // Shared with running operations, so a store call outlives the holder safely.
  std::shared_ptr<SecureStorageService> store_;
  std::shared_ptr<OfflineGrantStore> offlineGrants_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<PushTokenRegistrar> pushRegistrar_;
  Timer refreshTimer_;
  std::optional<Future<AuthResult<void>>> refreshInFlight_;
  Completer<void> restored_;
  Millis retryDelay_ = kInitialRetryDelay;
  std::optional<QString> pendingRefreshToken_;
  std::map<QString, CachedCapability> capabilityCache_;
  // Moves on whenever a session begins or ends (a sign-in starting included), so a
  // result of an earlier session is never applied to a later one.
  quint64 sessionGeneration_ = 0;
  // Sign-ins under way. While one runs, refreshes of the stored session do nothing:
  // that session is being replaced, and must not take the state from the sign-in.
  int signInsRunning_ = 0;
  AliveFlag alive_;
};

}  // namespace wendrake
