#pragma once
// Shared pieces of the account tests: a secure store whose writes of one key can be
// made to fail, and waiting for a task on real loopback I/O.

#include <map>
#include <ostream>

#include <QString>

#include <gtest/gtest.h>

#include "runtime/storage/fake_secure_store.h"
#include "tests/support/test_support.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace wendrake::testing {

// Delegates to a FakeSecureStore; the next `n` writes of one key fail.
class KeyFailingStore final : public SecureStoreBridge {
 public:
  explicit KeyFailingStore(FakeSecureStore& inner) : inner_(inner) {}
  void failWrites(const QString& key, int n) { failing_[key] = n; }

  QCoro::Task<Result<std::optional<QString>, SecureStoreError>> read(const QString& key) override {
    co_return co_await inner_.read(key);
  }
  QCoro::Task<Result<void, SecureStoreError>> write(const QString& key, const QString& value) override {
    if (auto it = failing_.find(key); it != failing_.end() && it->second > 0) {
      --it->second;
      co_return fail(SecureStoreError{SecureStoreError::Kind::other, QStringLiteral("injected write failure")});
    }
    co_return co_await inner_.write(key, value);
  }
  QCoro::Task<Result<void, SecureStoreError>> remove(const QString& key) override {
    co_return co_await inner_.remove(key);
  }

 private:
  FakeSecureStore& inner_;
  std::map<QString, int> failing_;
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
