#pragma once
// Shared pieces of the account tests: a secure store whose writes of one key can be
// made to fail, and waiting for a task on real loopback I/O.

#include <map>
#include <set>
#include <ostream>

#include <QString>

#include <gtest/gtest.h>

#include "runtime/async/completer.h"
#include "runtime/storage/fake_secure_store.h"
#include "tests/support/test_support.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace wendrake::testing {

// Delegates to a FakeSecureStore; the next `n` writes of one key fail. Reads and
// writes of a key can be held, as a keyring waiting to be unlocked holds them: a
// held read answers with the value it found when asked, a held write takes effect,
// in order, only when the test releases what is held.
class KeyFailingStore final : public SecureStoreBridge {
 public:
  explicit KeyFailingStore(FakeSecureStore& inner) : inner_(inner) {}
  void failWrites(const QString& key, int n) { failing_[key] = n; }
  void holdReads(const QString& key) { heldReads_.insert(key); }
  void holdWrites(const QString& key) { heldWrites_.insert(key); }
  // Lets everything held go on, and holds nothing more.
  void releaseHeld() {
    heldReads_.clear();
    heldWrites_.clear();
    Completer<void> opened = gate_;
    gate_ = Completer<void>();
    opened.complete();
  }

  QCoro::Task<Result<std::optional<QString>, SecureStoreError>> read(const QString& keyArg) override {
    const QString key = keyArg;
    const bool held = heldReads_.count(key) > 0;
    Future<void> gate = gate_.future();
    auto out = co_await inner_.read(key);
    if (held) co_await gate;
    co_return out;
  }
  QCoro::Task<Result<void, SecureStoreError>> write(const QString& keyArg, const QString& valueArg) override {
    const QString key = keyArg;
    const QString value = valueArg;
    if (heldWrites_.count(key)) co_await gate_.future();
    if (auto it = failing_.find(key); it != failing_.end() && it->second > 0) {
      --it->second;
      co_return fail(SecureStoreError{SecureStoreError::Kind::other, QStringLiteral("injected write failure")});
    }
    co_return co_await inner_.write(key, value);
  }
  QCoro::Task<Result<void, SecureStoreError>> remove(const QString& keyArg) override {
    const QString key = keyArg;
    co_return co_await inner_.remove(key);
  }

 private:
  FakeSecureStore& inner_;
  std::map<QString, int> failing_;
  std::set<QString> heldReads_;
  std::set<QString> heldWrites_;
  Completer<void> gate_;
};

// Runs the task to its end, processing real events; fails the test after 5 s.
template <class T>
T await(QCoro::Task<T> task) {
  auto out = start(std::move(task));
  EXPECT_TRUE(waitFor([&] { return out->has_value(); })) << "task did not finish";
  return std::move(out->value());
}

inline void await(QCoro::Task<void> task) {
  (void)await([](QCoro::Task<void> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  }(std::move(task)));
}

}  // namespace wendrake::testing
