#pragma once
// What the account API and the account session raise, as values. Only an
// AuthHttpError with code 401 ends a session; every other failure is transient.

#include <QString>

#include "runtime/core/result.h"

namespace wendrake {

// A non-success answer of the hub's account API.
struct AuthHttpError {
  int code = 0;   // the HTTP status (401 also for the local missing-session error)
  QString error;  // the hub's error code, or "http_" followed by the status

  // "AuthHttpError(401): family_revoked"
  QString toString() const;
  bool operator==(const AuthHttpError&) const = default;
};

struct AuthFailure {
  enum class Kind {
    http,       // the hub answered with a non-success status: see `http`
    transport,  // no answer: refused, reset, name not found, TLS, ...
    timeout,    // the request did not finish in time
    cancelled,  // the client went away before the answer
    format,     // a success answer that lacks what it must hold
    store,      // the secure credential store failed
    state,      // the operation cannot be done as asked
  };
  Kind kind = Kind::transport;
  AuthHttpError http;  // for Kind::http only
  QString message;     // the text of every other kind

  bool isHttp() const { return kind == Kind::http; }
  bool isHttp(int code) const { return kind == Kind::http && http.code == code; }
  // AuthHttpError's text form for http, the message otherwise.
  QString toString() const;

  static AuthFailure fromHttp(int code, QString error);
  static AuthFailure of(Kind kind, QString message);
  // 401 "missing_account_session": an account operation without a session.
  static AuthFailure missingSession();

  bool operator==(const AuthFailure&) const = default;
};

template <class T>
using AuthResult = Result<T, AuthFailure>;

}  // namespace wendrake
