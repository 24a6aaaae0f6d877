#include "app/services/keychain/file_secret_store_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

QString errnoText(const char* doing, int error) {
  return QStringLiteral("%1: %2").arg(QLatin1String(doing), qt_error_string(error));
}

Result<void, QString> ensurePrivateFolder(const QByteArray& folder) {
  struct stat st {};
  if (stat(folder.constData(), &st) != 0) return fail(errnoText("folder", errno));
  if (!S_ISDIR(st.st_mode)) return fail(QStringLiteral("folder: not a folder"));
  if (st.st_uid != geteuid()) return fail(QStringLiteral("folder: owned by another user"));
  if ((st.st_mode & 0077) != 0 && chmod(folder.constData(), 0700) != 0) return fail(errnoText("folder", errno));
  return {};
}

bool writeFully(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    left -= n;
  }
  return true;
}

// A rename is durable only once the folder's entry is on disk too.
bool syncSecretFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

SecretFolderSync secretFolderSync = &syncSecretFolder;

}  // namespace

Result<void, QString> writeSecretFileAtomically(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  if (auto closed = ensurePrivateFolder(folder); !closed) return closed;

  QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
  // mkstemp creates the file 0600 whatever the umask, so it is never readable by others.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(errnoText("create", errno));
  const auto abandon = [&](const char* doing, int error) -> Result<void, QString> {
    ::unlink(temp.constData());
    return fail(errnoText(doing, error));
  };
  if (::fchmod(fd, 0600) != 0 || !writeFully(fd, bytes) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return abandon("write", error);
  }
  if (::close(fd) != 0) return abandon("close", errno);
  if (::rename(temp.constData(), target.constData()) != 0) return abandon("rename", errno);
  // Reporting a failure now would leave the caller's copy behind the file, and its
  // next rewrite would put the replaced values back.
  if (!secretFolderSync(folder)) {
    consoleLog(u"secure-storage", QStringLiteral("fallback file replaced, but its folder could not be flushed: ") +
                                      errnoText("sync folder", errno),
               LogLevel::warn);
  }
  return {};
}

void setSecretFolderSyncForTesting(SecretFolderSync sync) { secretFolderSync = sync ? sync : &syncSecretFolder; }

std::map<QString, QString> readSecretFile(const QString& path) {
  std::map<QString, QString> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return out;
  const auto parsed = json::parse(file.readAll());
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [key, value] : parsed->items()) {
    if (auto text = json::asQString(value)) out.insert_or_assign(QString::fromStdString(key), *text);
  }
  return out;
}

FileSecretStore& FileSecretStore::processWide() {
  static FileSecretStore store;
  return store;
}

FileSecretStore::FileSecretStore(QString path) : path_(std::move(path)) {}

std::optional<QString> FileSecretStore::resolvePath() {
  if (path_.isEmpty()) {
    const QString folder = AppFolders::applicationSupport();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    path_ = folder + QLatin1Char('/') + QLatin1String(kFileName);
  }
  return path_;
}

void FileSecretStore::load() {
  if (loaded_) return;
  loaded_ = true;
  if (auto path = resolvePath()) entries_ = readSecretFile(*path);
}

std::optional<QString> FileSecretStore::read(const QString& key) {
  load();
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::map<QString, QString> FileSecretStore::readAll() {
  load();
  return entries_;
}

SecureResult<void> FileSecretStore::write(const QString& key, const QString& value) {
  load();
  auto next = entries_;
  next.insert_or_assign(key, value);
  return rewrite(next);
}

SecureResult<void> FileSecretStore::remove(const QString& key) {
  load();
  // Nothing to rewrite; also keeps a host with a working keyring from ever creating the file.
  if (!entries_.count(key)) return {};
  auto next = entries_;
  next.erase(key);
  return rewrite(next);
}

SecureResult<void> FileSecretStore::rewrite(const std::map<QString, QString>& next) {
  const auto path = resolvePath();
  if (!path) {
    return fail(SecureStorageError{SecureStorageError::Kind::io,
                                   QStringLiteral("fallback file: no application-support folder")});
  }
  Json object = Json::object();
  for (const auto& [key, value] : next) object[key.toStdString()] = value.toStdString();
  if (auto written = writeSecretFileAtomically(*path, json::dumpBytes(object)); !written) {
    return fail(SecureStorageError{SecureStorageError::Kind::io,
                                   QStringLiteral("fallback file: ") + written.error()});
  }
  entries_ = next;
  return {};
}

}  // namespace wendrake
