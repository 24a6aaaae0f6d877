#include "runtime/platform/app_folders.h"

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "runtime/core/log.h"

namespace wendrake {
namespace {

QString& overrideRootPath() {
  static QString root;
  return root;
}

QString ensure(const QString& path) {
  QDir().mkpath(path);
  return path;
}

// Made and kept 0700: it holds the preferences, downloads, recordings and outboxes.
QString ensureOwnerOnly(const QString& path) {
  if (!AppFolders::makeOwnerOnlyFolder(path)) {
    consoleLog(u"folders", QStringLiteral("cannot close %1 to other users").arg(path), LogLevel::error);
  }
  return path;
}

QString underRoot(const char* name) { return ensure(overrideRootPath() + QLatin1Char('/') + QLatin1String(name)); }

// Group and other bits off: a folder becomes 0700, a file keeps its owner's bits
// (an executable stays one) and its owner may read and write it.
int closeToOthers(const char* path, const struct stat* st, int kind, struct FTW*) {
  if ((kind == FTW_D || kind == FTW_DP || kind == FTW_F) && st->st_uid == geteuid() && (st->st_mode & 0077) != 0) {
    const mode_t mode = kind == FTW_F ? (st->st_mode & 0700) | 0600 : 0700;
    if (chmod(path, mode) != 0) {
      consoleLog(u"folders", QStringLiteral("cannot close %1 to other users").arg(QFile::decodeName(path)), LogLevel::warn);
    }
  }
  return 0;  // one entry that cannot be changed does not stop the rest
}

// True when `path` is a real folder (no link) owned by us and closed to others.
bool isPrivateFolder(const QString& path) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  if (lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0) return false;
  return true;
}

QString makePrivateFolder(const QString& preferred) {
  const QByteArray native = QFile::encodeName(preferred);
  mkdir(native.constData(), 0700);  // fails harmlessly when it exists; checked next
  if (isPrivateFolder(preferred)) return preferred;
  // Someone else holds the name: take a fresh random folder instead.
  QByteArray templ = QFile::encodeName(QDir::tempPath() + QStringLiteral("/wendrake-XXXXXX"));
  if (char* made = mkdtemp(templ.data())) return QFile::decodeName(made);
  consoleLog(u"folders", QStringLiteral("cannot create a private temporary folder"), LogLevel::error);
  return preferred;
}

}  // namespace

QString AppFolders::applicationSupport() {
  if (!overrideRootPath().isEmpty()) return ensureOwnerOnly(overrideRootPath() + QStringLiteral("/support"));
  return ensureOwnerOnly(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

bool AppFolders::makeOwnerOnlyFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (isPrivateFolder(clean)) return true;  // the common case: one look
  // Each missing step is made 0700 itself, never through mkpath's default mode.
  const QStringList steps = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path;
  for (const QString& step : steps) {
    path += QLatin1Char('/') + step;
    if (mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return isPrivateFolder(clean);
}

bool AppFolders::makeOwnerOnlyFile(const QString& file) {
  const QByteArray native = QFile::encodeName(file);
  struct stat st {};
  if (lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 0077) == 0 || chmod(native.constData(), (st.st_mode & 0700) | 0600) == 0;
}

void AppFolders::closeOwnFoldersToOthers() {
  QStringList roots{applicationSupport()};
  if (overrideRootPath().isEmpty()) {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty() && QFileInfo(cache).isDir()) roots << cache;
  }
  for (const QString& root : roots) {
    // FTW_PHYS: a link inside is neither followed nor changed.
    nftw(QFile::encodeName(root).constData(), closeToOthers, 16, FTW_PHYS);
  }
}

QString AppFolders::documents() {
  if (!overrideRootPath().isEmpty()) return underRoot("documents");
  return ensure(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString AppFolders::downloads() {
  if (!overrideRootPath().isEmpty()) return underRoot("downloads");
  return ensure(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

QString AppFolders::temporary() {
  static QString cachedFor;
  static QString cached;
  const QString base = overrideRootPath().isEmpty() ? QDir::tempPath() : ensure(overrideRootPath());
  if (cachedFor == base && !cached.isEmpty() && isPrivateFolder(cached)) return cached;
  cachedFor = base;
  cached = makePrivateFolder(base + QStringLiteral("/wendrake-%1").arg(geteuid()));
  return cached;
}

void AppFolders::overrideRoot(const QString& root) { overrideRootPath() = root; }

QString AppFolders::overriddenRoot() { return overrideRootPath(); }

bool AppFolders::holds(const QFileInfo& file) {
  const QString canonical = file.canonicalFilePath();  // empty when it does not exist
  if (canonical.isEmpty()) return false;
  const QString recorded = QDir::cleanPath(file.absoluteFilePath());
  auto under = [](const QString& path, const QString& root) {
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
  };
  for (const QString& root : {temporary(), applicationSupport()}) {
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const bool recordedInside = under(recorded, cleanRoot) || under(recorded, canonicalRoot);
    if (recordedInside && under(canonical, canonicalRoot)) return true;
  }
  return false;
}

}  // namespace wendrake
