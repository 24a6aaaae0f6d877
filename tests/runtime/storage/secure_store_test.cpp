/*
 * Checks a fake secure store under a fake clock, then the keychain-backed one in real time. An
 * operation is launched with start, which gives back a handle to an optional result that stays
 * empty until the operation finishes; outcome turns that into text to compare. The fake's tests
 * create the clock before the store and must advance or flush it before expecting an answer. The
 * keychain test has to wait instead, and accepts a backend that fails as long as it answers.
 */
#include <gtest/gtest.h>
#include <QUuid>

#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/keychain_secure_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using Kind = SecureStoreError::Kind;
using Op = FakeSecureStore::Op;

using testing::start;

// The outcome of one operation as text: "ok", "ok:<value>", "none" or "error:<kind>".
template <class R>
std::string outcome(const std::optional<R>& result) {
  // An empty optional means the operation has not finished, which is a different thing from the
  // "none" of a read that found no entry.
  if (!result) return "pending";
  if (!result->ok()) return result->error().kind == Kind::noBackend ? "error:noBackend" : "error:other";
  // Must be decided at compile time: write and remove results hold no optional string, so the read
  // branch would not compile for them. A stored empty string gives "ok:", still distinct from
  // "none".
  if constexpr (std::is_same_v<R, Result<std::optional<QString>, SecureStoreError>>) {
    return result->value() ? "ok:" + result->value()->toStdString() : "none";
  } else {
    return "ok";
  }
}

// Runs one operation on the key "k" to completion. The flush must come before outcome, or the
// result could still be pending; callers leave the delay unset. Writes store "v2", so a later read
// can tell them from the seeded "v1".
std::string run(FakeSecureStore& store, Op op, FakeClock& clock) {
  std::string out;
  switch (op) {
    case Op::read: {
      auto r = start(store.read(QStringLiteral("k")));
      clock.flush();
      out = outcome(*r);
      break;
    }
    case Op::write: {
      auto r = start(store.write(QStringLiteral("k"), QStringLiteral("v2")));
      clock.flush();
      out = outcome(*r);
      break;
    }
    case Op::remove: {
      auto r = start(store.remove(QStringLiteral("k")));
      clock.flush();
      out = outcome(*r);
      break;
    }
  }
  return out;
}

TEST(FakeSecureStore, AnswersOnlyOnceTheClockHasPassedTheDelay) {
  FakeClock clock;
  FakeSecureStore store;
  store.setDelay(Millis(500));
  auto written = start(store.write(QStringLiteral("token"), QStringLiteral("s3cret")));
  // One millisecond short of the delay: neither the answer nor the entry may be there yet, so the
  // write takes effect at the end of the delay and not at the call.
  clock.advance(Millis(499));
  EXPECT_EQ(outcome(*written), "pending");
  EXPECT_TRUE(store.entries().empty());
  clock.advance(Millis(1));
  EXPECT_EQ(outcome(*written), "ok");
  EXPECT_EQ(store.entries().at(QStringLiteral("token")), QStringLiteral("s3cret"));

  // Started together, the three share one 500 ms wait; if they queued behind each other, the last
  // would need 1500 ms.
  auto read = start(store.read(QStringLiteral("token")));
  auto absent = start(store.read(QStringLiteral("never")));
  auto removed = start(store.remove(QStringLiteral("never")));
  clock.advance(Millis(499));
  EXPECT_EQ(outcome(*read), "pending");
  clock.advance(Millis(1));
  EXPECT_EQ(outcome(*read), "ok:s3cret");
  EXPECT_EQ(outcome(*absent), "none");
  // Removing a key that was never stored counts as success.
  EXPECT_EQ(outcome(*removed), "ok");
  EXPECT_EQ(store.calls(), (std::vector<FakeSecureStore::Call>{{Op::write, QStringLiteral("token")},
                                                               {Op::read, QStringLiteral("token")},
                                                               {Op::read, QStringLiteral("never")},
                                                               {Op::remove, QStringLiteral("never")}}));
}

TEST(FakeSecureStore, AStoreDestroyedDuringTheDelayStillAnswers) {
  FakeClock clock;
  auto store = std::make_unique<FakeSecureStore>();
  store->setDelay(Millis(100));
  auto read = start(store->read(QStringLiteral("k")));
  // The store goes away while the read is waiting. The read must still finish with an error once
  // the delay is over, not stay pending.
  store.reset();
  clock.advance(Millis(100));
  EXPECT_EQ(outcome(*read), "error:other");
}

TEST(FakeSecureStore, AnInjectedFailureHitsItsOperationOnce) {
  struct Row {
    Op failing;
    Kind kind;
    // Outcomes of read, write, remove, then read again.
    std::vector<std::string> outcomes;
  };
  // In the write rows, the failed write leaves "v1", the remove deletes it and the last read finds
  // none. In the remove rows, the write has stored "v2" and the failed remove leaves it, so the
  // last read returns "v2".
  const Row rows[] = {
      {Op::read, Kind::noBackend, {"error:noBackend", "ok", "ok", "none"}},
      {Op::read, Kind::other, {"error:other", "ok", "ok", "none"}},
      {Op::write, Kind::noBackend, {"ok:v1", "error:noBackend", "ok", "none"}},
      {Op::write, Kind::other, {"ok:v1", "error:other", "ok", "none"}},
      {Op::remove, Kind::noBackend, {"ok:v1", "ok", "error:noBackend", "ok:v2"}},
      {Op::remove, Kind::other, {"ok:v1", "ok", "error:other", "ok:v2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(row.failing) << " kind " << static_cast<int>(row.kind));
    FakeClock clock;
    FakeSecureStore store;
    // Seeded directly in the entries, so no operation runs that could use up the injected failure.
    store.entries()[QStringLiteral("k")] = QStringLiteral("v1");
    store.failNext(row.failing, row.kind);
    std::vector<std::string> got;
    for (Op op : {Op::read, Op::write, Op::remove, Op::read}) got.push_back(run(store, op, clock));
    EXPECT_EQ(got, row.outcomes);
  }
}

TEST(FakeSecureStore, FailAllHitsEveryOperationUntilCleared) {
  FakeClock clock;
  FakeSecureStore store;
  store.failAll(Kind::noBackend);
  // The one-off failure wins over the standing one: the first read reports other, the next falls
  // back to noBackend.
  store.failNext(Op::read, Kind::other);
  EXPECT_EQ(run(store, Op::read, clock), "error:other");
  for (Op op : {Op::read, Op::write, Op::remove}) EXPECT_EQ(run(store, op, clock), "error:noBackend");
  EXPECT_TRUE(store.entries().empty());
  // An empty optional lifts the standing failure, after which a write and a read succeed again.
  store.failAll(std::nullopt);
  EXPECT_EQ(run(store, Op::write, clock), "ok");
  EXPECT_EQ(run(store, Op::read, clock), "ok:v2");
}

TEST(KeychainSecureStore, AReadAnswersWithoutHanging) {
  KeychainSecureStore store(QStringLiteral("WendrakeTests"));
  // A random suffix makes it practically certain that no entry exists under this key, so a working
  // keychain must report it absent.
  const QString key = QStringLiteral("absent-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto read = start(store.read(key));
  // Has to be a fatal assertion, because the next line dereferences the optional and that is
  // undefined while it is empty.
  ASSERT_TRUE(testing::waitFor([&] { return read->has_value(); }, 20'000)) << "the keychain never answered";
  const auto& result = **read;
  if (result.ok()) {
    EXPECT_EQ(result.value(), std::nullopt);
  } else {
    EXPECT_FALSE(result.error().message.isEmpty());
    // Stores the failure in the test report, so a run without a usable keychain passes but stays
    // visible.
    RecordProperty("keychain", outcome(*read) + " " + result.error().message.toStdString());
  }
  auto removed = start(store.remove(key));
  ASSERT_TRUE(testing::waitFor([&] { return removed->has_value(); }, 20'000)) << "the keychain never answered";
  // The removal must answer in both cases, but is required to succeed only where the read did.
  if (result.ok()) {
    EXPECT_TRUE((*removed)->ok());
  }
}

}  // namespace
}  // namespace wendrake
