/*
 * Serves image thumbnails for file paths at once from memory, and fills or refreshes them in the
 * background through a file service. A lookup goes from path to key to thumbnail; a miss or an
 * overdue check starts a coroutine that stats the file, then fetches a preview or the whole file
 * when the key is new. Results are stored under a key built from the file's size and modification
 * time, so paths that resolve to the same file share one entry. Storing a result also trims the
 * least recently used entries and signals the change.
 */
#include "app/screens/terminal/components/daemon_terminal_thumbnail_cache.h"

#include <algorithm>
#include <vector>

#include "app/services/files/daemon_file_service.h"
#include "app/services/files/image_detection.h"
#include "runtime/async/spawn.h"

namespace wendrake {

DaemonTerminalThumbnailCache::DaemonTerminalThumbnailCache() = default;

// Running fetches hold their own reference to this flag, so they can still read it after the cache
// is gone and stop before touching self.
DaemonTerminalThumbnailCache::~DaemonTerminalThumbnailCache() { *alive_ = false; }

// A changed size or time gives a new key, so an edited image is fetched anew. For example, "c1",
// "/a.png", 2048 and 1700 give "c1|/a.png|2048|1700"; a missing time counts as 0.
QString DaemonTerminalThumbnailCache::keyFor(const QString& connectionId, const QString& path, qint64 size,
                                            std::optional<qint64> modifiedMs) {
  return connectionId + u'|' + path + u'|' + QString::number(size) + u'|' + QString::number(modifiedMs.value_or(0));
}

qint64 DaemonTerminalThumbnailCache::totalBytes() const {
  qint64 total = 0;
  for (const auto& [key, thumb] : thumbnails_) total += thumb.bytes.size();
  return total;
}

TerminalThumbnail DaemonTerminalThumbnailCache::thumbnailFor(const QString& connectionId,
                                                             const std::shared_ptr<DaemonFileService>& files,
                                                             const QString& path) {
  const auto keyIt = keyByPath_.find(path);
  const auto thumbIt = keyIt == keyByPath_.end() ? thumbnails_.end() : thumbnails_.find(keyIt->second);
  const auto startFetch = [&] {
    // A path stays in fetching_ until its fetch ends, so repeated lookups meanwhile start no
    // second one.
    if (!files || fetching_.count(path)) return;
    fetching_.insert(path);
    fetch(files, connectionId, path);
  };
  if (thumbIt == thumbnails_.end()) {
    startFetch();
    return TerminalThumbnail{TerminalThumbnail::Status::loading, {}};
  }
  // Copied before startFetch, so the caller gets the held thumbnail even while a recheck is under
  // way.
  const TerminalThumbnail held = thumbIt->second;
  touch(thumbIt->first);
  const auto checked = lastCheck_.find(path);
  if (checked == lastCheck_.end() || Clock::current().monotonic() - checked->second >= kRecheck) startFetch();
  return held;
}

void DaemonTerminalThumbnailCache::fetch(std::shared_ptr<DaemonFileService> files, QString connectionId, QString path) {
  std::shared_ptr<bool> alive = alive_;
  // The lambda captures nothing: parameters live in the coroutine frame, whereas captures would
  // die with the lambda object at the first suspension.
  spawn([](DaemonTerminalThumbnailCache* self, std::shared_ptr<bool> alive, std::shared_ptr<DaemonFileService> files,
           QString connectionId, QString path) -> QCoro::Task<void> {
    const TerminalThumbnail unavailable{TerminalThumbnail::Status::unavailable, {}};
    // Size -1 keeps failures apart from the keys of files that were statted successfully.
    const QString failedKey = keyFor(connectionId, path, -1, std::nullopt);
    auto call1 = files->stat(path);
    DaemonResult<DaemonFileStatResult> stat = co_await std::move(call1);
    // The cache may be destroyed during any co_await, so this check must follow each one before
    // self is used.
    if (!*alive) co_return;
    self->lastCheck_[path] = Clock::current().monotonic();
    std::optional<TerminalThumbnail> result;
    QString key = failedKey;
    if (!stat.ok()) {
      result = unavailable;
    } else {
      const DaemonFileStatResult& s = stat.value();
      key = keyFor(connectionId, s.path, s.size, s.modifiedAtMs);
      if (!s.exists || s.isDir || !isImageByExtension(s.path)) {
        result = unavailable;
      } else if (self->thumbnails_.count(key)) {
        // Another path showed the same file: share its thumbnail, no new fetch.
        self->keyByPath_[path] = key;
        self->touch(key);
      } else if (files->supportsImagePreviews()) {
        auto call2 = files->imagePreview(s.path, kPreviewBox, kPreviewBox);
        DaemonResult<DaemonFilePreviewResult> preview = co_await std::move(call2);
        if (!*alive) co_return;
        if (preview.ok()) {
          result = TerminalThumbnail{TerminalThumbnail::Status::ready, preview.value().data};
        } else {
          // Under the stat key, a later recheck would find this failure and reuse it instead of
          // trying the download again.
          key = failedKey;
          result = unavailable;
        }
      } else if (s.size <= kWholeReadLimit) {
        auto call3 = files->readAll(s.path, kWholeReadLimit);
        DaemonResult<QByteArray> whole = co_await std::move(call3);
        if (!*alive) co_return;
        if (whole.ok()) {
          result = TerminalThumbnail{TerminalThumbnail::Status::ready, whole.value()};
        } else {
          key = failedKey;
          result = unavailable;
        }
      } else {
        result = unavailable;
      }
    }
    if (result) self->put(path, key, std::move(*result));
    // Erased after put, so a lookup made by a directly connected changed() handler can't start
    // another fetch for this path.
    self->fetching_.erase(path);
  }(this, alive, std::move(files), std::move(connectionId), std::move(path)),
        "thumbnails.fetch");
}

void DaemonTerminalThumbnailCache::put(const QString& path, const QString& key, TerminalThumbnail thumbnail) {
  keyByPath_[path] = key;
  lastCheck_[path] = Clock::current().monotonic();
  thumbnails_[key] = std::move(thumbnail);
  // Must come before evict, which drops the lowest use values first and would otherwise treat the
  // new entry as the oldest.
  touch(key);
  evict();
  emit changed();
}

void DaemonTerminalThumbnailCache::evict() {
  qint64 total = totalBytes();
  if (size() <= kMaxEntries && total <= kMaxBytes) return;
  // Keys are copied here because the loop below erases from the map they come from. With uses 5, 9
  // and 12, the entry at 5 goes first, and removal stops once both limits hold.
  std::vector<std::pair<qint64, QString>> byUse;
  for (const auto& [key, thumb] : thumbnails_) {
    const auto use = lastUse_.find(key);
    byUse.emplace_back(use == lastUse_.end() ? 0 : use->second, key);
  }
  std::sort(byUse.begin(), byUse.end());
  for (const auto& [use, key] : byUse) {
    if (size() <= kMaxEntries && total <= kMaxBytes) break;
    total -= thumbnails_[key].bytes.size();
    thumbnails_.erase(key);
    lastUse_.erase(key);
    forgetPathsFor(key);
  }
}

// Several paths can share a key, so the whole map is scanned. Clearing their check times too
// leaves no records behind for a dropped thumbnail.
void DaemonTerminalThumbnailCache::forgetPathsFor(const QString& key) {
  for (auto it = keyByPath_.begin(); it != keyByPath_.end();) {
    if (it->second == key) {
      lastCheck_.erase(it->first);
      it = keyByPath_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace wendrake
