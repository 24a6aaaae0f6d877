#include "app/services/auth/auth_failure.h"

namespace wendrake {

QString AuthHttpError::toString() const { return QStringLiteral("AuthHttpError(%1): %2").arg(code).arg(error); }

QString AuthFailure::toString() const {
  if (kind == Kind::http) return http.toString();
  // The Linux key ring's own texts never name it; the sign-in form tells a locked
  // key ring by this word.
  if (kind == Kind::store && !message.contains(u"Keyring")) return QStringLiteral("Keyring error: ") + message;
  return message;
}

AuthFailure AuthFailure::fromHttp(int code, QString error) {
  AuthFailure out;
  out.kind = Kind::http;
  out.http = AuthHttpError{.code = code, .error = std::move(error)};
  return out;
}

AuthFailure AuthFailure::of(Kind kind, QString message) {
  AuthFailure out;
  out.kind = kind;
  out.message = std::move(message);
  return out;
}

AuthFailure AuthFailure::missingSession() { return fromHttp(401, QStringLiteral("missing_account_session")); }

}  // namespace wendrake
