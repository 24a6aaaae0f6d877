#pragma once
// The image strip's thumbnails of remote files, keyed by the file's identity
// (connection, path, size, modification time). A shown path is checked again at
// most every 3 s; the daemon's downscaled preview is preferred, small files are
// read whole otherwise. At most 128 thumbnails and 8 MiB, least recently used out
// first. One fetch per path at a time; changed() after every store.

#include <map>
#include <optional>
#include <set>

#include "app/screens/terminal/components/terminal_thumbnail_cache.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class DaemonTerminalThumbnailCache final : public TerminalThumbnailCache {
 public:
  static constexpr Millis kRecheck{3000};
  static constexpr int kMaxEntries = 128;
  static constexpr qint64 kMaxBytes = 8388608;
  static constexpr int kPreviewBox = 192;
  static constexpr qint64 kWholeReadLimit = 2097152;

  DaemonTerminalThumbnailCache();
  ~DaemonTerminalThumbnailCache() override;

  TerminalThumbnail thumbnailFor(const QString& connectionId, const std::shared_ptr<DaemonFileService>& files,
                                 const QString& path) override;
  static QString keyFor(const QString& connectionId, const QString& path, qint64 size, std::optional<qint64> modifiedMs);
  qint64 totalBytes() const;
  int size() const { return static_cast<int>(thumbnails_.size()); }

 private:
  void fetch(std::shared_ptr<DaemonFileService> files, QString connectionId, QString path);
  void put(const QString& path, const QString& key, TerminalThumbnail thumbnail);
  void touch(const QString& key) { lastUse_[key] = ++useCounter_; }
  void evict();
  void forgetPathsFor(const QString& key);

  std::map<QString, TerminalThumbnail> thumbnails_;
  std::map<QString, qint64> lastUse_;
  std::set<QString> fetching_;
  std::map<QString, QString> keyByPath_;
  std::map<QString, Millis> lastCheck_;
  qint64 useCounter_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
