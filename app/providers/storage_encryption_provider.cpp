/*
 * Asks the hub how the account's storage is encrypted and publishes the answer as state.
 * Construction starts one fetch, and an accepted conversion request awaits another, so the state
 * follows the hub's reply. Both requests need a signed-in hub and test the alive token after their
 * await, because the notifier may be destroyed while a request is pending.
 */
#include "app/providers/storage_encryption_provider.h"

#include "app/providers/hub_bearer_access.h"
#include "runtime/async/spawn.h"
#include "runtime/net/http_client.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

const QString kStorageTag = QStringLiteral("account_storage");

// Absent and null both give nullopt, while a number or an object throws, so an omitted member is
// told apart from a malformed one.
std::optional<QString> encryptionOptionalText(const Json& object, const char* key) {
  const Json* v = json::member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw std::runtime_error(std::string(key) + " is not a text");
  return QString::fromStdString(v->get<std::string>());
}

}  // namespace

// The text of currentWriteMode is not kept, but its type is still checked: a number there throws
// and rejects the whole answer.
StorageEncryptionStatus StorageEncryptionStatus::fromJson(const Json& object) {
  StorageEncryptionStatus out;
  // Without a mode the struct's default stays, so an answer of {} reads as not encrypted.
  if (auto mode = encryptionOptionalText(object, "stableStorageMode")) out.stableStorageMode = *mode;
  (void)encryptionOptionalText(object, "currentWriteMode");
  if (const Json* migration = json::member(object, "migration"); migration && migration->is_object()) {
    out.migrationState = encryptionOptionalText(*migration, "state");
  }
  return out;
}

StorageEncryptionNotifier::StorageEncryptionNotifier(ProviderContainer& container)
    : container_(container), http_(std::make_unique<HttpClient>()) {
  spawn(refresh(), "storage encryption fetch");
}

StorageEncryptionNotifier::~StorageEncryptionNotifier() = default;

QCoro::Task<void> StorageEncryptionNotifier::refresh() {
  // Taken before the first suspension; after it, alive_ itself may already be gone with the
  // notifier.
  const AliveToken alive = alive_.token();
  const auto hub = signedInHub(container_);
  if (!hub) {
    setState(StorageEncryptionState{.loading = false});
    co_return;
  }
  auto result =
      co_await http_->send(hub->request("GET", QStringLiteral("/v1/account/storage"), kFetchTimeout, kStorageTag));
  if (!alive) co_return;
  StorageEncryptionState next{.loading = false};
  if (!result) {
    // An HTTP error status leaves both status and error empty, meaning not obtained; only the
    // other kinds of failure carry a text.
    if (result.error().kind != HttpError::Kind::status) next.error = result.error().describe();
  } else if (result.value().status == 200) {
    const std::optional<Json>& body = result.value().json();
    if (!body) {
      next.error = QStringLiteral("the answer is not JSON");
    } else if (body->is_object()) {
      try {
        next.status = StorageEncryptionStatus::fromJson(*body);
      } catch (const std::exception& e) {
        next.error = QString::fromUtf8(e.what());
      }
    }
  }
  setState(next);
}

QCoro::Task<EncryptTriggerResult> StorageEncryptionNotifier::encryptMyData() {
  const auto hub = signedInHub(container_);
  if (!hub) co_return EncryptTriggerResult::error;
  const AliveToken alive = alive_.token();
  auto result = co_await http_->send(
      hub->request("POST", QStringLiteral("/v1/account/storage/encrypt"), kEncryptTimeout, kStorageTag));
  if (!alive) co_return EncryptTriggerResult::error;
  if (result && result.value().status == 200) {
    // The new status is fetched before the caller resumes. A failure of this fetch shows in the
    // state and does not change the result.
    co_await refresh();
    co_return EncryptTriggerResult::started;
  }
  if (!result && result.error().kind != HttpError::Kind::status) co_return EncryptTriggerResult::error;
  // A refusal can arrive as a non-200 result or as a status error, so the body is taken from
  // whichever holds it.
  const QByteArray body = result ? result.value().body : result.error().body;
  const std::optional<Json> parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) co_return EncryptTriggerResult::error;
  const QString code = json::readQString(*parsed, "error").value_or(QString());
  if (code == QLatin1String("self_encrypt_disabled")) co_return EncryptTriggerResult::disabled;
  if (code == QLatin1String("encryption_inactive")) co_return EncryptTriggerResult::inactive;
  co_return EncryptTriggerResult::error;
}

NotifierProvider<StorageEncryptionNotifier> storageEncryptionProvider(
    "storageEncryption", [](Ref& ref) { return std::make_unique<StorageEncryptionNotifier>(ref.container()); },
    Lifetime::keepAlive);

}  // namespace wendrake
