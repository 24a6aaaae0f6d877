#include "app/services/auth/auth_failure.h"

namespace wendrake {

QString AuthHttpError::toString() const { return QStringLiteral("AuthHttpError(%1): %2").arg(code).arg(error); }

QString AuthFailure::toString() const { return kind == Kind::http ? http.toString() : message; }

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
