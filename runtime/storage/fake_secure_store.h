#pragma once
// A secure store in memory, for tests. Failures can be injected per operation or for
// all of them, and answers can be held back for a delay on the runtime clock, so a
// FakeClock decides when they arrive. It records the calls it got, keys only.

#include <deque>
#include <map>
#include <vector>

#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/storage/secure_store_bridge.h"

namespace wendrake {

class FakeSecureStore final : public SecureStoreBridge {
 public:
  enum class Op { read, write, remove };
  struct Call {
    Op op;
    QString key;
    bool operator==(const Call&) const = default;
  };

  // The next call of `op` fails with `kind`; several queue up.
  void failNext(Op op, SecureStoreError::Kind kind);
  // Every call fails with `kind` until failAll(std::nullopt).
  void failAll(std::optional<SecureStoreError::Kind> kind);
  // Answers (and their effect on the contents) arrive this long after the call.
  void setDelay(Millis delay) { delay_ = delay; }

  const std::vector<Call>& calls() const { return calls_; }
  // The contents; tests may seed and inspect them directly.
  std::map<QString, QString>& entries() { return entries_; }

  QCoro::Task<Result<std::optional<QString>, SecureStoreError>> read(const QString& key) override;
  QCoro::Task<Result<void, SecureStoreError>> write(const QString& key, const QString& value) override;
  QCoro::Task<Result<void, SecureStoreError>> remove(const QString& key) override;

 private:
  // Records the call and, after the delay, gives the failure this call is to report.
  QCoro::Task<std::optional<SecureStoreError>> begin(Op op, const QString& key);

  std::map<QString, QString> entries_;
  std::vector<Call> calls_;
  std::map<Op, std::deque<SecureStoreError::Kind>> failNext_;
  std::optional<SecureStoreError::Kind> failAll_;
  Millis delay_{0};
  AliveFlag alive_;
};

}  // namespace wendrake
