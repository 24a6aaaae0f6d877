#pragma once
// The secure store over qtkeychain: the key chain on macOS, the secret service or
// KWallet on Linux. Entries live under one service name. Never falls back to a
// plain-text file on its own; that choice is the caller's.

#include "runtime/storage/secure_store_bridge.h"

namespace wendrake {

class KeychainSecureStore final : public SecureStoreBridge {
 public:
  static constexpr const char16_t* kDefaultService = u"Wendrake";

  explicit KeychainSecureStore(QString service = QString::fromUtf16(kDefaultService));

  const QString& service() const { return service_; }

  QCoro::Task<Result<std::optional<QString>, SecureStoreError>> read(const QString& key) override;
  QCoro::Task<Result<void, SecureStoreError>> write(const QString& key, const QString& value) override;
  QCoro::Task<Result<void, SecureStoreError>> remove(const QString& key) override;

 private:
  QString service_;
};

}  // namespace wendrake
