/*
 * Runs each read, write or removal as one qtkeychain job. makeJob() sets the job up, runJob()
 * starts it and suspends the coroutine until it has finished, and the operation then turns the
 * job's error code into a result. A missing entry is an ordinary answer; other errors pass through
 * errorOf(), which separates a machine without a backend from a store that failed.
 */
#include "runtime/storage/keychain_secure_store.h"

#include <memory>

#include <qt6keychain/keychain.h>
#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

#include "runtime/async/completer.h"

namespace wendrake {
namespace {

// qtkeychain may still touch a job right after it emitted finished.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};
template <class J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

// Starts the job and completes once it has finished, on a later turn.
QCoro::Task<void> runJob(QKeychain::Job* job) {
  Completer<void> done;
  // Connected before start(), so a job that finishes at once is not missed. The lambda holds its
  // own copy of the completer, and completing that copy wakes the await below.
  QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job*) mutable { done.complete(); });
  job->start();
  co_await done.future();
}

template <class J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
  JobPtr<J> job(new J(service));
  // JobPtr owns the job, and its error and data are read after finished. With qtkeychain's default
  // of deleting the job itself, those reads would hit a dead object and the job would be deleted
  // twice.
  job->setAutoDelete(false);
  // qtkeychain's own fallback writes values in the clear into a settings file.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// Every Linux keyring qtkeychain can use sits on the session bus.
bool keyringServiceReachable() {
#if defined(Q_OS_LINUX)
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  const QStringList activatable = daemon->activatableServiceNames();
  for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd"}) {
    const QString service = QString::fromLatin1(name);
    // A service that is not running still counts when the bus can start it on demand. A failed
    // registration query reads as false, so the loop goes on to the next name.
    if (activatable.contains(service) || daemon->isServiceRegistered(service).value()) return true;
  }
  return false;
#else
  return true;
#endif
}

SecureStoreError::Kind keychainErrorKind(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return SecureStoreError::Kind::noBackend;
    case QKeychain::OtherError:
      // Without any keyring service qtkeychain answers an unspecific error on Linux.
      return keyringServiceReachable() ? SecureStoreError::Kind::other : SecureStoreError::Kind::noBackend;
    default:
      return SecureStoreError::Kind::other;
  }
}

SecureStoreError errorOf(const QKeychain::Job& job, const char* doing, const QString& key) {
  const auto kind = keychainErrorKind(job.error());
  return SecureStoreError{kind, QStringLiteral("%1 \"%2\": %3 (code %4)")
                                    .arg(QLatin1String(doing), key, job.errorString())
                                    .arg(static_cast<int>(job.error()))};
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<Result<std::optional<QString>, SecureStoreError>> KeychainSecureStore::read(const QString& keyArg) {
  // Copied: the caller's argument may be gone once the job has run.
  const QString key = keyArg;
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  co_await runJob(job.get());
  switch (job->error()) {
    case QKeychain::NoError:
      co_return std::optional<QString>(job->textData());
    // An absent key is a success holding an empty optional, which keeps it apart from an entry
    // whose text is empty.
    case QKeychain::EntryNotFound:
      co_return std::optional<QString>();
    default:
      co_return fail(errorOf(*job, "reading", key));
  }
}

QCoro::Task<Result<void, SecureStoreError>> KeychainSecureStore::write(const QString& keyArg, const QString& value) {
  const QString key = keyArg;
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  // The value is handed over before the first suspension and needs no copy; the key is used again
  // afterwards for the error message.
  job->setTextData(value);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError) co_return fail(errorOf(*job, "writing", key));
  co_return Result<void, SecureStoreError>();
}

QCoro::Task<Result<void, SecureStoreError>> KeychainSecureStore::remove(const QString& keyArg) {
  const QString key = keyArg;
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  co_await runJob(job.get());
  // An entry that is already gone counts as removed, so removing the same key twice succeeds both
  // times.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    co_return fail(errorOf(*job, "removing", key));
  }
  co_return Result<void, SecureStoreError>();
}

}  // namespace wendrake
