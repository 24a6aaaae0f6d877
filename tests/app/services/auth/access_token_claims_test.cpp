#include "app/services/auth/access_token_claims.h"

#include <gtest/gtest.h>

#include "runtime/json/json.h"
#include "tests/peers/hub_accounts.h"

namespace wendrake {
namespace {

TEST(AccessTokenClaims, ReadsAcctSubAndFamOrNothing) {
  const QString good = peers::makeAccessToken(Json{{"acct", "a1"}, {"sub", "d1"}, {"fam", "f1"}, {"exp", 1}});
  EXPECT_EQ(claimsFromAccessToken(good),
            (AccessTokenClaims{QStringLiteral("a1"), QStringLiteral("d1"), QStringLiteral("f1")}));
  const QString noFamily = peers::makeAccessToken(Json{{"acct", "a1"}, {"sub", "d1"}});
  const QString numericSub = peers::makeAccessToken(Json{{"acct", "a1"}, {"sub", 3}, {"fam", "f1"}});
  const QString notObject = peers::makeAccessToken(Json::array({1, 2}));
  for (const QString& token : {noFamily, numericSub, notObject, QStringLiteral("opaque-token"),
                               QStringLiteral("a.!!!.c"), QString()}) {
    EXPECT_FALSE(claimsFromAccessToken(token)) << token.toStdString();
  }
  // Two pieces are enough, padding or not.
  const QString twoPieces = good.section(u'.', 0, 1);
  EXPECT_TRUE(claimsFromAccessToken(twoPieces));
}

}  // namespace
}  // namespace wendrake
