/*
 * Runs the real start-up sequence over an in-memory preference store and a fake secure store, once
 * with the token's write accepted and once with it refused. Each round seeds a legacy token,
 * captures the console lines while the sequence runs, then compares the log, the schema version
 * and both places where the token can be. The sequence reaches the stores through references, so
 * they are declared before it and outlive it.
 */
#include <gtest/gtest.h>

#include "app/main/app_startup.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/prefs/prefs_migrator.h"
#include "runtime/core/log.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The whole start-up order over a store of our own: the migration step reports what
// it ran, and a secure store that refuses the token's move loses nothing and still
// lets the root component start.
TEST(AppStartupMigrations, TheLineNamesWhatRanAndAFailedWriteStillStartsTheRoot) {
  struct Case {
    const char* what;
    bool writeFails;
    QString line;
    qint64 versionAfter;
    bool legacyKept;
  };
  // The token's move is migration 2. When its write is refused, only 1 is reported and the version
  // stays at 1, below the step that did not finish, with the legacy key still in place.
  const Case cases[] = {
      {"the token moves", false, QStringLiteral("[PrefsMigrator] ran migrations: [1, 2]"), 2, false},
      {"the secure store refuses the write", true, QStringLiteral("[PrefsMigrator] ran migrations: [1]"), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList lines;
    const LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { lines << line; });
    auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    ASSERT_TRUE(prefs->setString(kLegacyGatewayTokenKey, QStringLiteral("legacy-token")).ok());
    FakeSecureStore bridge;
    if (c.writeFails) bridge.failNext(FakeSecureStore::Op::write, SecureStoreError::Kind::other);
    int rootStarts = 0;
    StartupSequence sequence = appStartupSequence(AppStartupSteps{
        .preferences = [&prefs]() -> PreferenceStore& { return *prefs; },
        .secureStore = [&bridge]() -> SecureStoreBridge* { return &bridge; },
        // The keyring's refusal must reach the migration, not the app-local file.
        .secretFileFallback = false,
        .startRoot = [&rootStarts](std::optional<SavedRoute> route) {
          ++rootStarts;
          // The store was seeded with nothing but the legacy token, so there is no route to
          // restore.
          EXPECT_FALSE(route.has_value());
        },
    });
    auto done = testing::start(sequence.run());
    ASSERT_TRUE(testing::waitFor([&] { return *done; }, 20'000));
    // The sink writes into this round's local list, so it is taken out before the list goes away.
    setConsoleSink(previous);

    EXPECT_EQ(rootStarts, 1);
    // A refused write does not count as a failed step of the sequence.
    EXPECT_FALSE(sequence.failed().contains(QStringLiteral("preference migrations")));
    EXPECT_EQ(lines.count(c.line), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(prefs->getInt(kPrefsSchemaVersionKey).value_or(0), c.versionAfter);
    EXPECT_EQ(prefs->contains(kLegacyGatewayTokenKey), c.legacyKept);
    // A new service over the same fake, again without the file fallback, so the token read back
    // can only come from the secure store. After a refused write it answers with no token.
    SecureStorageService secure(bridge, false);
    auto token = testing::start(secure.getGatewayToken());
    ASSERT_TRUE(testing::waitFor([&] { return token->has_value(); }));
    EXPECT_EQ((*token)->value(), c.writeFails ? std::nullopt : std::optional<QString>(QStringLiteral("legacy-token")));
  }
}

}  // namespace
}  // namespace wendrake
