#include "app/services/auth/auth_state.h"

#include "runtime/clock/clock.h"

namespace wendrake {

QString authStatusName(AuthStatus status) {
  switch (status) {
    case AuthStatus::restoring:
      return QStringLiteral("restoring");
    case AuthStatus::unauthenticated:
      return QStringLiteral("unauthenticated");
    case AuthStatus::signingIn:
      return QStringLiteral("signingIn");
    case AuthStatus::authenticated:
      return QStringLiteral("authenticated");
    case AuthStatus::revoked:
      return QStringLiteral("revoked");
    case AuthStatus::accountRequired:
      return QStringLiteral("accountRequired");
  }
  return QStringLiteral("restoring");
}

bool AuthState::accessExpiringSoon() const { return accessExpiringSoonAt(Clock::current().wallSeconds()); }

bool AuthState::accessExpiringSoonAt(qint64 nowUnixSeconds) const {
  return accessExpiresAt && *accessExpiresAt - nowUnixSeconds < kAccessExpiringSoonSeconds;
}

AuthSurface AuthState::surface() const {
  if (status == AuthStatus::authenticated) return AuthSurface::app;
  if (status == AuthStatus::unauthenticated || status == AuthStatus::revoked ||
      status == AuthStatus::accountRequired || !hasSavedSession) {
    return AuthSurface::signIn;
  }
  return AuthSurface::reconnecting;
}

AuthState AuthState::copyWith(AuthStatus nextStatus) const {
  AuthState next = *this;
  next.status = nextStatus;
  return next;
}

AuthState AuthState::copyWith(AuthStatus nextStatus, const Changes& c) const {
  AuthState next = *this;
  next.status = nextStatus;
  if (c.accountId) next.accountId = c.accountId;
  if (c.deviceId) next.deviceId = c.deviceId;
  if (c.familyId) next.familyId = c.familyId;
  if (c.accessToken) next.accessToken = c.accessToken;
  if (c.clearAccessToken) next.accessToken.reset();
  if (c.accessExpiresAt) next.accessExpiresAt = c.accessExpiresAt;
  if (c.username) next.username = c.username;
  if (c.error) next.error = c.error;
  if (c.clearError) next.error.reset();
  if (c.hasSavedSession) next.hasSavedSession = *c.hasSavedSession;
  return next;
}

bool accountSessionChanged(const AuthState& previous, const AuthState& next) {
  const auto changedBetweenKnown = [](const std::optional<QString>& before, const std::optional<QString>& after) {
    return before && after && *before != *after;
  };
  const bool signedOut = next.status == AuthStatus::unauthenticated || next.status == AuthStatus::revoked ||
                         next.status == AuthStatus::accountRequired;
  return signedOut || changedBetweenKnown(previous.accountId, next.accountId) ||
         changedBetweenKnown(previous.deviceId, next.deviceId);
}

}  // namespace wendrake
