/*
 * Drives the grant store against an in-memory secure store and a fake clock, so expiry and slow
 * storage play out without real waiting. Tasks are started and then finished by stepping the
 * clock. Some tests reach past the grant API into the raw entry under one key, to plant bad data
 * or see what was left behind.
 */
#include "app/services/auth/offline_grant_store.h"

#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QString kGrantsKey = QString::fromLatin1(kOfflineGrantsKey);

class OfflineGrantStoreTest : public ::testing::Test {
 protected:
  qint64 now() const { return clock.wallSeconds(); }

  // Steps the clock by 100 ms up to 20 times, 2 s in all, but only while the task is unfinished.
  // One that ends at once leaves the time untouched, which matters to grants living a single
  // second.
  template <class T>
  T run(QCoro::Task<T> task) {
    auto out = testing::start(std::move(task));
    for (int i = 0; i < 20 && !out->has_value(); ++i) clock.advance(Millis(100));
    EXPECT_TRUE(out->has_value());
    return std::move(out->value());
  }

  std::optional<OfflineGrant> get(const char* daemon, const char* account = "acct_1") {
    auto result = run(grants.get(QString::fromLatin1(daemon), QString::fromLatin1(account)));
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : std::nullopt;
  }

  OfflineGrant grant(const char* daemon, qint64 expiresAt, const char* account = "acct_1") {
    return {.daemonId = QString::fromLatin1(daemon),
            .accountId = QString::fromLatin1(account),
            .token = QStringLiteral("tok_") + QString::fromLatin1(daemon),
            .expiresAt = expiresAt};
  }

  FakeClock clock;
  FakeSecureStore store;
  OfflineGrantStore grants{store};
};

TEST_F(OfflineGrantStoreTest, ReadsOnlyWellFormedEntriesAsPlainJson) {
  // One number fills every %1. d1 has an empty token, d2 a fractional expiry, d3 no account, and
  // the bare 7 is no object; none may spoil d4, whose later duplicate wins.
  store.entries()[kGrantsKey] = QStringLiteral(
      R"([{"daemon_id":"d1","account_id":"acct_1","token":"","expires_at":%1},)"
      R"({"daemon_id":"d2","account_id":"acct_1","token":"t2","expires_at":%1.0},)"
      R"({"daemon_id":"d3","token":"t3","expires_at":%1},)"
      R"({"daemon_id":"d4","account_id":"acct_1","token":"old","expires_at":%1},)"
      R"({"daemon_id":"d4","account_id":"acct_1","token":"new","expires_at":%1}, 7])")
                              .arg(now() + 600);
  EXPECT_FALSE(get("d1"));
  EXPECT_FALSE(get("d2"));
  EXPECT_FALSE(get("d3"));
  ASSERT_TRUE(get("d4"));
  EXPECT_EQ(get("d4")->token, QStringLiteral("new"));

  ASSERT_TRUE(run(grants.put(grant("d5", now() + 60))).ok());
  const auto written = json::parse(store.entries()[kGrantsKey].toUtf8());
  ASSERT_TRUE(written && written->is_array());
  EXPECT_FALSE(store.entries()[kGrantsKey].startsWith(u"b64:"));
}

TEST_F(OfflineGrantStoreTest, ExpiredGrantsAreDroppedAndTheLastOneTakesTheKey) {
  // After 1,000 ms the time equals the expiry, and that already counts as expired. The read alone
  // must then clear the key.
  ASSERT_TRUE(run(grants.put(grant("d1", now() + 1))).ok());
  EXPECT_TRUE(get("d1"));
  clock.advance(Millis(1'000));
  EXPECT_FALSE(get("d1"));
  EXPECT_EQ(store.entries().count(kGrantsKey), 0u);
}

TEST_F(OfflineGrantStoreTest, GrantsAreHandedOnlyToTheirAccount) {
  ASSERT_TRUE(run(grants.put(grant("d1", now() + 600, "acct_1"))).ok());
  EXPECT_TRUE(get("d1", "acct_1"));
  EXPECT_FALSE(get("d1", "acct_2"));
  EXPECT_FALSE(get("d1", ""));
}

TEST_F(OfflineGrantStoreTest, OverlappingUpdatesKeepEveryGrant) {
  // With 50 ms per store call, the second put begins before the first has written. Both change the
  // same entry, so unordered updates would lose d1 or d2.
  store.setDelay(Millis(50));
  auto first = testing::start(grants.put(grant("d1", now() + 600)));
  auto second = testing::start(grants.put(grant("d2", now() + 600)));
  auto third = testing::start(grants.get(QStringLiteral("d3"), QStringLiteral("acct_1")));
  for (int i = 0; i < 20; ++i) clock.advance(Millis(50));
  ASSERT_TRUE(first->has_value() && second->has_value() && third->has_value());
  store.setDelay(Millis(0));
  EXPECT_TRUE(get("d1"));
  EXPECT_TRUE(get("d2"));
}

TEST_F(OfflineGrantStoreTest, StoreFailureReachesTheCaller) {
  store.failNext(FakeSecureStore::Op::read, SecureStoreError::Kind::other);
  auto result = run(grants.get(QStringLiteral("d1"), QStringLiteral("acct_1")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, AuthFailure::Kind::store);
}

}  // namespace
}  // namespace wendrake
