/*
 * Answers secure-store calls from a map in memory. Each operation copies its arguments, awaits
 * begin(), which records the call and settles its outcome, and touches the entries only when that
 * reports no error.
 */
#include "runtime/storage/fake_secure_store.h"

#include "runtime/clock/timer.h"

namespace wendrake {

void FakeSecureStore::failNext(Op op, SecureStoreError::Kind kind) { failNext_[op].push_back(kind); }

void FakeSecureStore::failAll(std::optional<SecureStoreError::Kind> kind) { failAll_ = kind; }

QCoro::Task<std::optional<SecureStoreError>> FakeSecureStore::begin(Op op, const QString& key) {
  calls_.push_back({op, key});
  std::optional<SecureStoreError::Kind> kind = failAll_;
  // A queued failure wins over the blanket one: with failAll_ at other and noBackend queued, this
  // call reports noBackend and the next one other. The choice is made before the delay, so a
  // failure injected meanwhile hits later calls.
  if (auto& queued = failNext_[op]; !queued.empty()) {
    kind = queued.front();
    queued.pop_front();
  }
  if (delay_ > Millis(0)) {
    // The store may be destroyed during the delay, so the token is taken first and checked before
    // the callers go on to entries_.
    const AliveToken alive = alive_.token();
    co_await delay(delay_);
    if (!alive) co_return SecureStoreError{SecureStoreError::Kind::other, QStringLiteral("the store went away")};
  }
  if (kind) co_return SecureStoreError{*kind, QStringLiteral("injected failure")};
  co_return std::nullopt;
}

QCoro::Task<Result<std::optional<QString>, SecureStoreError>> FakeSecureStore::read(const QString& key) {
  const QString k = key;
  if (auto error = co_await begin(Op::read, k)) co_return fail(std::move(*error));
  const auto it = entries_.find(k);
  if (it == entries_.end()) co_return std::optional<QString>();
  co_return std::optional<QString>(it->second);
}

QCoro::Task<Result<void, SecureStoreError>> FakeSecureStore::write(const QString& key, const QString& value) {
  const QString k = key;
  const QString v = value;
  if (auto error = co_await begin(Op::write, k)) co_return fail(std::move(*error));
  entries_.insert_or_assign(k, v);
  co_return Result<void, SecureStoreError>();
}

QCoro::Task<Result<void, SecureStoreError>> FakeSecureStore::remove(const QString& key) {
  const QString k = key;
  if (auto error = co_await begin(Op::remove, k)) co_return fail(std::move(*error));
  entries_.erase(k);
  co_return Result<void, SecureStoreError>();
}

}  // namespace wendrake
