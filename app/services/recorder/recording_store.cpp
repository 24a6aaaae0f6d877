/*
 * Holds the recordings folder to a byte limit and lists what is in it. Both jobs use one helper
 * that walks a tree and reports its plain files with size and modification time. `enforceCap`
 * remembers the last total, walks again only when that total is stale or over the limit, and then
 * deletes the oldest files first. `listRecordings` reads the disk on each call and leaves the
 * remembered total alone.
 */
#include "app/services/recorder/recording_store.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "runtime/core/log.h"

namespace wendrake {
namespace {

struct RecordedFile {
  QString path;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};

qint64 modifiedMsOf(const QFileInfo& info) {
  return info.lastModified().toMSecsSinceEpoch();
}

// Plain files below `dir`, never through a link (links themselves are skipped).
std::vector<RecordedFile> recordedFilesBelow(const QString& dir) {
  std::vector<RecordedFile> out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || !info.isFile()) continue;
    out.push_back({info.filePath(), info.size(), modifiedMsOf(info)});
  }
  return out;
}

}  // namespace

void RecordingStore::enforceCap(const QString& root, const std::optional<QString>& activeId) {
  if (!stale_ && knownTotal_ <= maxBytes_) return;
  try {
    const QFileInfo rootInfo(root);
    // A root that is missing, a link or not a folder counts as empty, so nothing behind a link is
    // deleted.
    if (!rootInfo.exists() || rootInfo.isSymLink() || !rootInfo.isDir()) {
      knownTotal_ = 0;
      stale_ = false;
      return;
    }
    ++walks_;
    std::vector<RecordedFile> files = recordedFilesBelow(root);
    qint64 total = 0;
    for (const auto& f : files) total += f.size;
    knownTotal_ = total;
    stale_ = false;
    if (total <= maxBytes_) return;
    std::stable_sort(files.begin(), files.end(),
                     [](const RecordedFile& a, const RecordedFile& b) { return a.modifiedMs < b.modifiedMs; });
    // The slashes on both sides make this match a whole folder name: active id "12" spares "/12/"
    // but not "/123/".
    const QString activeSegment = activeId ? QLatin1Char('/') + *activeId + QLatin1Char('/') : QString();
    for (const auto& f : files) {
      if (total <= maxBytes_) break;
      if (activeId && f.path.contains(activeSegment)) continue;
      const qint64 length = QFileInfo(f.path).size();
      // The throw ends this pass and reaches the handler below, which marks the total stale so
      // that the next call walks again. Files already deleted stay deleted.
      if (!QFile::remove(f.path)) throw std::runtime_error(("cannot delete " + f.path).toStdString());
      total -= length;
    }
    knownTotal_ = total;
    // Still over: only the active recording is left; walk again next time.
    stale_ = total > maxBytes_;
  } catch (const std::exception& e) {
    stale_ = true;
    consoleLog(u"Recorder", QStringLiteral("Recording cap enforcement failed: ") + QString::fromUtf8(e.what()),
               LogLevel::debug);
  }
}

Json RecordingStore::listRecordings(const QString& root, int keep) const {
  QDir dir(root);
  if (!dir.exists()) throw std::runtime_error("recordings root vanished");
  struct Folder {
    qint64 modifiedMs;
    Json object;
  };
  std::vector<Folder> folders;
  qint64 total = 0;
  // Only folders directly below the root count as recordings; loose files beside them are not part
  // of this total.
  const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir()) continue;
    const QString base = entry.filePath();
    Json files = Json::array();
    qint64 bytes = 0;
    for (const auto& f : recordedFilesBelow(base)) {
      Json file = Json::object();
      file["path"] = QDir(base).relativeFilePath(f.path).toStdString();
      file["bytes"] = f.size;
      file["modified_ms"] = f.modifiedMs;
      files.push_back(std::move(file));
      bytes += f.size;
    }
    total += bytes;
    Json rec = Json::object();
    rec["id"] = entry.fileName().toStdString();
    rec["bytes"] = bytes;
    rec["modified_ms"] = modifiedMsOf(entry);
    rec["files"] = std::move(files);
    folders.push_back({modifiedMsOf(entry), std::move(rec)});
  }
  // Newest first; the sort is stable, so folders with equal times stay in name order.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const Folder& a, const Folder& b) { return a.modifiedMs > b.modifiedMs; });
  Json kept = Json::array();
  // `keep` shortens the list but not "bytes": with five folders and `keep` 2, two are listed and
  // the total covers all five. Zero or less gives an empty list.
  for (std::size_t i = 0; i < folders.size() && static_cast<int>(i) < keep; ++i) kept.push_back(folders[i].object);
  Json out = Json::object();
  out["bytes"] = total;
  out["recordings"] = std::move(kept);
  return out;
}

}  // namespace wendrake
