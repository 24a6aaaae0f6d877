#pragma once
// The platform's secure credential store, reduced to what the application needs:
// text values under text keys. A key that is not there reads as none, and removing
// one that is not there is ok; neither is an error. Implementations never log values.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "runtime/core/result.h"

namespace wendrake {

struct SecureStoreError {
  enum class Kind {
    noBackend,  // this machine has no secure-store backend (none installed or reachable)
    other,      // the store is there but the operation failed (access denied and the rest)
  };
  Kind kind;
  QString message;
  bool operator==(const SecureStoreError&) const = default;
};

class SecureStoreBridge {
 public:
  virtual ~SecureStoreBridge() = default;

  // Each completes once the store has answered; the object must outlive the task.
  virtual QCoro::Task<Result<std::optional<QString>, SecureStoreError>> read(const QString& key) = 0;
  virtual QCoro::Task<Result<void, SecureStoreError>> write(const QString& key, const QString& value) = 0;
  virtual QCoro::Task<Result<void, SecureStoreError>> remove(const QString& key) = 0;
};

}  // namespace wendrake
