/*
 * Decodes the middle of a token and copies three claims out of it; a failure at any step gives
 * nothing, so a caller never sees a partly filled record.
 */
#include "app/services/auth/access_token_claims.h"

#include <QByteArray>

#include "runtime/json/json.h"

namespace wendrake {

std::optional<AccessTokenClaims> claimsFromAccessToken(const QString& token) {
  const QStringList pieces = token.split(u'.');
  if (pieces.size() < 2) return std::nullopt;
  // Padding is put back before the strict decoding: 10 characters gain two "=" to make 12, while
  // 12 gain none.
  QByteArray payload = pieces[1].toLatin1();
  while (payload.size() % 4 != 0) payload.append('=');
  const auto decoded =
      QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const std::optional<Json> object = json::parse(*decoded);
  if (!object || !object->is_object()) return std::nullopt;
  auto account = json::readQString(*object, "acct");
  auto device = json::readQString(*object, "sub");
  auto family = json::readQString(*object, "fam");
  if (!account || !device || !family) return std::nullopt;
  return AccessTokenClaims{.accountId = *account, .deviceId = *device, .familyId = *family};
}

}  // namespace wendrake
