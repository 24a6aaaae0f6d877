#pragma once
// Whether the account's stored content on the hub is sealed at rest, and the
// request that starts the conversion. Fetched once on creation and on refresh().

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"
#include "runtime/json/json.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class HttpClient;
class ProviderContainer;

struct StorageEncryptionStatus {
  QString stableStorageMode = QStringLiteral("legacy_plaintext");
  std::optional<QString> migrationState;

  bool encrypted() const { return stableStorageMode == QLatin1String("envelope_v1"); }
  bool migrating() const {
    return migrationState && *migrationState != QLatin1String("completed") && *migrationState != QLatin1String("failed");
  }
  // Throws std::runtime_error when a member has the wrong type.
  static StorageEncryptionStatus fromJson(const Json& object);
  bool operator==(const StorageEncryptionStatus&) const = default;
};

enum class EncryptTriggerResult { started, disabled, inactive, error };

// Loading until the first fetch ends; then a status (none when it was not
// obtained) or the error of the fetch.
struct StorageEncryptionState {
  bool loading = true;
  std::optional<StorageEncryptionStatus> status;
  std::optional<QString> error;
  bool operator==(const StorageEncryptionState&) const = default;
};

class StorageEncryptionNotifier final : public Notifier<StorageEncryptionState> {
 public:
  static constexpr Millis kFetchTimeout{8'000};
  static constexpr Millis kEncryptTimeout{120'000};

  explicit StorageEncryptionNotifier(ProviderContainer& container);
  ~StorageEncryptionNotifier() override;

  // Fetches again without passing through loading; never fails.
  QCoro::Task<void> refresh();
  QCoro::Task<EncryptTriggerResult> encryptMyData();

 private:
  ProviderContainer& container_;
  std::unique_ptr<HttpClient> http_;
  AliveFlag alive_;
};

extern NotifierProvider<StorageEncryptionNotifier> storageEncryptionProvider;  // keepAlive

}  // namespace wendrake
