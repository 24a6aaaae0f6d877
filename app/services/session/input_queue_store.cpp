#include "app/services/session/input_queue_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr QFileDevice::Permissions kInputQueueFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kInputQueueFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString legacyInputQueueKey(const QString& connectionId) {
  return QLatin1String(kLegacyInputQueueKeyPrefix) + connectionId;
}

}  // namespace

InputQueueStore::InputQueueStore(QString folder, PreferenceStore* prefs) : folder_(std::move(folder)), prefs_(prefs) {}

QString InputQueueStore::defaultFolder() {
  return QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("input-queue"));
}

QString InputQueueStore::pathFor(const QString& connectionId) const {
  // Base64url keeps any connection id a plain file name.
  const QString name = QString::fromLatin1(connectionId.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
  return QDir(folder_).filePath(name + QStringLiteral(".json"));
}

bool InputQueueStore::exists(const QString& connectionId) const { return QFile::exists(pathFor(connectionId)); }

QString InputQueueStore::load(const QString& connectionId) {
  migrateLegacy(connectionId);
  QFile file(pathFor(connectionId));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

bool InputQueueStore::save(const QString& connectionId, const QString& text) {
  const QString path = pathFor(connectionId);
  if (text.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
  if (!QDir().mkpath(folder_) || !QFile::setPermissions(folder_, kInputQueueFolderMode)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The temporary file is restricted before any text reaches it.
  if (!file.setPermissions(kInputQueueFileMode)) {
    file.cancelWriting();
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void InputQueueStore::migrateLegacy(const QString& connectionId) {
  if (!prefs_) return;
  const QString key = legacyInputQueueKey(connectionId);
  const std::optional<QString> legacy = prefs_->getString(key);
  if (!legacy) {
    if (prefs_->contains(key)) (void)prefs_->remove(key);
    return;
  }
  // A file already written by this version is newer than the legacy value.
  if (!exists(connectionId) && !legacy->isEmpty() && !save(connectionId, *legacy)) return;
  (void)prefs_->remove(key);
}

void InputQueueStore::purge() {
  QDir(folder_).removeRecursively();
  if (!prefs_) return;
  for (const QString& key : prefs_->keys()) {
    if (key.startsWith(QLatin1String(kLegacyInputQueueKeyPrefix))) (void)prefs_->remove(key);
  }
}

}  // namespace wendrake
