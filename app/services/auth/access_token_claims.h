#pragma once
// The claims the client reads from an access token's payload. The token is not
// verified here: the hub checks its own signatures.

#include <optional>

#include <QString>

namespace wendrake {

struct AccessTokenClaims {
  QString accountId;  // "acct"
  QString deviceId;   // "sub"
  QString familyId;   // "fam"
  bool operator==(const AccessTokenClaims&) const = default;
};

// None unless the second "."-separated piece is unpadded Base64url of a JSON object
// whose "acct", "sub" and "fam" are all texts.
std::optional<AccessTokenClaims> claimsFromAccessToken(const QString& token);

}  // namespace wendrake
