#pragma once
// The account session as the client holds it: one immutable record, replaced as a
// whole by AuthNotifier. Every hub and daemon caller takes its bearer token here.

#include <optional>

#include <QString>

namespace wendrake {

enum class AuthStatus {
  restoring,        // the saved session is being read at start
  unauthenticated,  // no session; the user must sign in
  signingIn,        // a session is being (re-)established
  authenticated,    // a valid access token is held
  revoked,          // the hub ended the session, or no refresh token is left
  accountRequired,  // the hub demands an account session the client lacks
};

// "restoring", "unauthenticated", "signingIn", "authenticated", "revoked", "accountRequired".
QString authStatusName(AuthStatus status);

// Which top-level surface the home screen shows for a state.
enum class AuthSurface { app, reconnecting, signIn };

// An access token with less than this many seconds left counts as expiring soon.
inline constexpr qint64 kAccessExpiringSoonSeconds = 120;

struct AuthState {
  AuthStatus status = AuthStatus::restoring;
  std::optional<QString> accountId;
  std::optional<QString> deviceId;  // this client device as the hub knows it
  std::optional<QString> familyId;  // the refresh-token family of this session
  std::optional<QString> accessToken;
  std::optional<qint64> accessExpiresAt;  // Unix seconds
  std::optional<QString> username;
  std::optional<QString> error;  // the last error or reason, shown by the sign-in screens
  bool hasSavedSession = false;

  // The access token, or an empty text.
  QString token() const { return accessToken.value_or(QString()); }
  bool hasAccessToken() const { return accessToken && !accessToken->isEmpty(); }

  // At the runtime clock's current second.
  bool accessExpiringSoon() const;
  bool accessExpiringSoonAt(qint64 nowUnixSeconds) const;
  AuthSurface surface() const;

  // Replacements for copyWith; a field left unset keeps its value.
  struct Changes {
    std::optional<QString> accountId;
    std::optional<QString> deviceId;
    std::optional<QString> familyId;
    std::optional<QString> accessToken;
    std::optional<qint64> accessExpiresAt;
    std::optional<QString> username;
    std::optional<QString> error;
    std::optional<bool> hasSavedSession;
    bool clearAccessToken = false;  // wins over accessToken; leaves the expiry in place
    bool clearError = false;        // wins over error
  };
  AuthState copyWith(AuthStatus status, const Changes& changes) const;
  AuthState copyWith(AuthStatus status) const;

  bool operator==(const AuthState&) const = default;
};

// The account or device changed between two known values, or `next` has no session:
// what was kept for the previous account must go.
bool accountSessionChanged(const AuthState& previous, const AuthState& next);

}  // namespace wendrake
