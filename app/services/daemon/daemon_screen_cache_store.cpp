#include "app/services/daemon/daemon_screen_cache_store.h"

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
  if (!ensureScreenFolder(folder_)) return fail(QStringLiteral("cannot make ") + folder_);
  const QString path = QDir(folder_).filePath(fileNameForCacheKey(cacheKey) + kScreenFileSuffix);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  // The temporary file gets the final mode before any text reaches it.
  if (!file.setPermissions(kScreenFileMode)) {
    file.cancelWriting();
    return fail(QStringLiteral("cannot restrict ") + path);
  }
  const std::string text = entry.dump();
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return fail(file.errorString());
  }
  if (!file.commit()) return fail(file.errorString());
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
