#include "app/services/daemon/daemon_screen_cache_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr QFileDevice::Permissions kScreenFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kScreenFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QString kScreenFileSuffix = QStringLiteral(".json");

bool ensureScreenFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists() && !QDir().mkpath(folder)) return false;
  return QFile::setPermissions(folder, kScreenFolderMode);
}

qint64 cachedAtOfScreenFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const std::optional<Json> parsed = json::parse(file.readAll().toStdString());
  if (!parsed || !parsed->is_object()) return 0;
  const Json* at = json::member(*parsed, "cached_at_ms");
  if (!at || !at->is_number()) return 0;
  return static_cast<qint64>(at->get<double>());
}

}  // namespace

DaemonScreenCacheStore::DaemonScreenCacheStore(QString folder) : folder_(std::move(folder)) {}

QString DaemonScreenCacheStore::defaultFolder() {
  return QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("terminal-cache"));
}

QString DaemonScreenCacheStore::fileNameForCacheKey(const QString& cacheKey) {
  return QString::fromLatin1(cacheKey.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

Result<void, QString> DaemonScreenCacheStore::save(const QString& cacheKey, const Json& entry) {
  return saveText(cacheKey, QByteArray::fromStdString(entry.dump()));
}

Result<void, QString> DaemonScreenCacheStore::saveText(const QString& cacheKey, const QByteArray& text) {
  if (!ensureScreenFolder(folder_)) return fail(QStringLiteral("cannot make ") + folder_);
  const QString path = QDir(folder_).filePath(fileNameForCacheKey(cacheKey) + kScreenFileSuffix);
  // Written beside the entry under a name the sweep removes, then renamed over it, so
  // a reader sees the old entry or the new one. There is no sync to disk: this runs
  // on the event loop, and an entry lost to a power cut only costs the instant first
  // screen (an empty or cut file reads as absent).
  const QString temporary =
      path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
  QFile file(temporary);
  // Created with the final mode, before any text reaches it.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, kScreenFileMode)) {
    return fail(file.errorString());
  }
  const bool written = file.write(text) == text.size();
  const QString writeError = file.errorString();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    QFile::remove(temporary);
    return fail(written ? file.errorString() : writeError);
  }
  std::error_code renameError;
  std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(),
                          renameError);
  if (renameError) {
    QFile::remove(temporary);
    return fail(QString::fromStdString(renameError.message()));
  }
  return {};
}

std::optional<Json> DaemonScreenCacheStore::load(const QString& cacheKey) const {
  QFile file(QDir(folder_).filePath(fileNameForCacheKey(cacheKey) + kScreenFileSuffix));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::optional<Json> parsed = json::parse(file.readAll().toStdString());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

Result<void, QString> DaemonScreenCacheStore::forget(const QString& cacheKey) {
  const QString path = QDir(folder_).filePath(fileNameForCacheKey(cacheKey) + kScreenFileSuffix);
  if (QFile::exists(path) && !QFile::remove(path)) return fail(QStringLiteral("cannot remove ") + path);
  return {};
}

QStringList DaemonScreenCacheStore::fileNames() const {
  return QDir(folder_).entryList({QStringLiteral("*") + kScreenFileSuffix}, QDir::Files, QDir::Name);
}

int DaemonScreenCacheStore::sweep() {
  QDir dir(folder_);
  if (!dir.exists()) return 0;
  int removed = 0;
  // Left over by a write that never committed.
  for (const QString& name : dir.entryList(QDir::Files)) {
    if (!name.endsWith(kScreenFileSuffix) && QFile::remove(dir.filePath(name))) ++removed;
  }
  const QStringList names = fileNames();
  if (names.size() <= kMaxEntries) return removed;
  std::vector<std::pair<qint64, QString>> timed;
  timed.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) timed.emplace_back(cachedAtOfScreenFile(dir.filePath(name)), name);
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kMaxEntries; i < timed.size(); ++i) {
    if (QFile::remove(dir.filePath(timed[i].second))) ++removed;
  }
  return removed;
}

int DaemonScreenCacheStore::sweepLegacyPreferences(PreferenceStore& prefs) {
  int removed = 0;
  for (const QString& key : prefs.keys()) {
    if (key.startsWith(QLatin1String(kLegacyPrefsPrefix)) && prefs.remove(key).ok()) ++removed;
  }
  return removed;
}

}  // namespace wendrake
