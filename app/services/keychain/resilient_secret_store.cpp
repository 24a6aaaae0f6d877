#include "app/services/keychain/resilient_secret_store.h"

#include <utility>

#include <QStringList>

#include "app/services/keychain/file_secret_store_io.h"
#include "runtime/async/serial_gate.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/storage/secure_store_bridge.h"

namespace wendrake {
namespace {

using PlatformVoid = Result<void, SecureStoreError>;

SecureStorageError toStorageError(const SecureStoreError& error) {
  const auto kind = error.kind == SecureStoreError::Kind::noBackend ? SecureStorageError::Kind::noBackend
                                                                    : SecureStorageError::Kind::platform;
  return SecureStorageError{kind, error.message};
}

QString indexKey() { return QString::fromLatin1(ResilientSecretStore::kKeyIndexKey); }

// An index that does not parse counts as empty; the next added key rewrites it.
QStringList parseIndex(const std::optional<QString>& stored) {
  if (!stored) return {};
  const auto parsed = json::parse(stored->toUtf8());
  if (!parsed) return {};
  return json::asStringList(*parsed).value_or(QStringList());
}

QString dumpIndex(const QStringList& keys) { return QString::fromUtf8(json::dumpBytes(json::fromStringList(keys))); }

// Index updates run one at a time across the process, so concurrent writers never
// drop each other's keys.
SerialGate& indexGate() {
  static SerialGate gate;
  return gate;
}

QCoro::Task<PlatformVoid> changeIndex(SecureStoreBridge& platform, QString key, bool add) {
  const SerialGate::Ticket turn = co_await indexGate().enter();
  PlatformVoid out;
  auto stored = co_await platform.read(indexKey());
  if (!stored) {
    out = fail(stored.error());
  } else {
    QStringList keys = parseIndex(stored.value());
    const bool present = keys.contains(key);
    if (add && !present) {
      keys.push_back(key);
      out = co_await platform.write(indexKey(), dumpIndex(keys));
    } else if (!add && present) {
      keys.removeAll(key);
      if (keys.isEmpty()) {
        out = co_await platform.remove(indexKey());
      } else {
        out = co_await platform.write(indexKey(), dumpIndex(keys));
      }
    }
  }
  co_return out;
}

// The key joins the index first, so the index never lacks a key whose value is stored.
QCoro::Task<PlatformVoid> platformWrite(SecureStoreBridge& platform, QString key, QString value) {
  if (auto indexed = co_await changeIndex(platform, key, true); !indexed) co_return indexed;
  co_return co_await platform.write(key, value);
}

QCoro::Task<PlatformVoid> platformRemove(SecureStoreBridge& platform, QString key) {
  if (auto removed = co_await platform.remove(key); !removed) co_return removed;
  // A key left in the index after a failed update costs readAll one read of an absent key.
  (void)co_await changeIndex(platform, key, false);
  co_return PlatformVoid();
}

QCoro::Task<Result<std::map<QString, QString>, SecureStoreError>> platformReadAll(SecureStoreBridge& platform) {
  auto stored = co_await platform.read(indexKey());
  if (!stored) co_return fail(stored.error());
  std::map<QString, QString> out;
  for (const QString& key : parseIndex(stored.value())) {
    auto value = co_await platform.read(key);
    if (!value) co_return fail(value.error());
    if (value.value()) out.insert_or_assign(key, *value.value());
  }
  co_return out;
}

}  // namespace

bool ResilientSecretStore::fallbackEnabledOnThisHost() {
#if defined(Q_OS_LINUX)
  return true;
#else
  return false;
#endif
}

ResilientSecretStore::ResilientSecretStore(SecureStoreBridge& platform, bool fileFallback, FileSecretStore* file)
    : platform_(platform), fileFallback_(fileFallback), file_(file) {}

bool ResilientSecretStore::recoverable(const SecureStoreError& error) const {
  // A locked or refusing keyring loses the session just as surely as a missing one.
  return fileFallback_ &&
         (error.kind == SecureStoreError::Kind::noBackend || error.kind == SecureStoreError::Kind::other);
}

void ResilientSecretStore::noteRecoverable(const SecureStoreError& error) {
  if (loggedRecoverable_) return;
  loggedRecoverable_ = true;
  consoleLog(u"secure-storage", QStringLiteral("OS keyring unavailable (%1) — falling back to app-local store on Linux")
                                    .arg(error.message));
}

FileSecretStore& ResilientSecretStore::file() {
  if (!file_) file_ = &FileSecretStore::processWide();
  return *file_;
}

QCoro::Task<SecureResult<std::optional<QString>>> ResilientSecretStore::read(QString key) {
  auto stored = co_await platform_.read(key);
  if (stored && stored.value()) co_return stored.value();
  if (!stored) {
    if (!recoverable(stored.error())) co_return fail(toStorageError(stored.error()));
    noteRecoverable(stored.error());
  }
  if (!fileFallback_) co_return std::optional<QString>();
  co_return file().read(key);
}

QCoro::Task<SecureResult<void>> ResilientSecretStore::write(QString key, QString value) {
  auto written = co_await platformWrite(platform_, key, value);
  if (written) co_return SecureResult<void>();
  if (!recoverable(written.error())) co_return fail(toStorageError(written.error()));
  noteRecoverable(written.error());
  co_return file().write(key, value);
}

QCoro::Task<SecureResult<void>> ResilientSecretStore::remove(QString key) {
  auto removed = co_await platformRemove(platform_, key);
  if (!removed) {
    if (!recoverable(removed.error())) co_return fail(toStorageError(removed.error()));
    noteRecoverable(removed.error());
  }
  if (!fileFallback_) co_return SecureResult<void>();
  co_return file().remove(key);
}

QCoro::Task<SecureResult<std::map<QString, QString>>> ResilientSecretStore::readAll() {
  std::map<QString, QString> out;
  if (fileFallback_) out = file().readAll();
  auto platform = co_await platformReadAll(platform_);
  if (!platform) {
    if (!recoverable(platform.error())) co_return fail(toStorageError(platform.error()));
    noteRecoverable(platform.error());
    co_return out;
  }
  for (auto& [key, value] : platform.value()) out.insert_or_assign(key, value);
  co_return out;
}

}  // namespace wendrake
