#pragma once
// The sign-ins this client started with an identity provider: each has a random
// "state" and a PKCE verifier, lives 10 minutes and is redeemed at most once. A
// returning code is trusted only when its "state" names such an attempt.

#include <map>
#include <optional>

#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake {

struct OAuthAttempt {
  QString state;
  QString codeVerifier;
  QString codeChallenge;  // base64url SHA-256 of the verifier ("S256")
};

class OAuthAttempts {
 public:
  static constexpr Millis kLifetime{10 * 60 * 1000};

  static OAuthAttempts& instance();

  OAuthAttempt begin();
  // The verifier of a pending, unexpired attempt, which is used up; else none.
  std::optional<QString> take(const std::optional<QString>& state);
  void clear() { pending_.clear(); }

 private:
  struct Pending {
    QString verifier;
    Millis startedAt;
  };
  std::map<QString, Pending> pending_;
};

}  // namespace wendrake
