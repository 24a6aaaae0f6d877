#include <gtest/gtest.h>

#include "app/services/keychain/secure_storage.h"
#include "app/services/prefs/prefs_migrator.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Only the secure store's write fails; its reads work. The legacy copy is then the
// only one, so it stays, and the version stays where the last good step left it.
TEST(PrefsMigrationWriteFailure, TheLegacyTokenStaysAndTheVersionStaysAtOne) {
  FakeClock clock;
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  FakeSecureStore bridge;
  SecureStorageService secure(bridge, false);
  (void)prefs->setString(kLegacyGatewayTokenKey, QStringLiteral("legacy-token"));
  bridge.failNext(FakeSecureStore::Op::write, SecureStoreError::Kind::other);
  auto ran = testing::start(PrefsMigrator::run(*prefs, secure));
  ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return ran->has_value(); }));
  EXPECT_EQ(**ran, QList<int>{1});
  EXPECT_EQ(prefs->getInt(kPrefsSchemaVersionKey).value_or(0), 1);
  EXPECT_EQ(prefs->getString(kLegacyGatewayTokenKey), QStringLiteral("legacy-token"));
  bool readAttempted = false;
  for (const auto& call : bridge.calls()) readAttempted |= call.op == FakeSecureStore::Op::read;
  EXPECT_TRUE(readAttempted);

  // The next start tries again and, with a working store, moves the token.
  ran = testing::start(PrefsMigrator::run(*prefs, secure));
  ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return ran->has_value(); }));
  EXPECT_EQ(**ran, QList<int>{2});
  EXPECT_FALSE(prefs->contains(kLegacyGatewayTokenKey));
  auto token = testing::start(secure.getGatewayToken());
  ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return token->has_value(); }));
  EXPECT_EQ((*token)->value(), QStringLiteral("legacy-token"));
}

}  // namespace
}  // namespace wendrake
