#pragma once
// The files screen's least-recently-used store of row thumbnails, bounded by entry
// count and bytes; a key may be stored with no bytes, recording that it has no
// thumbnail. And the shrinking of a full image to at most 256 pixels on its long side.

#include <list>
#include <optional>
#include <unordered_map>

#include <QByteArray>
#include <QString>

namespace wendrake {

class ThumbCache {
 public:
  static constexpr qint64 kByteLimit = 16777216;
  static constexpr int kEntryLimit = 256;

  // The value (none for "no thumbnail"), marked most recently used; none when absent.
  std::optional<std::optional<QByteArray>> get(const QString& key);
  bool containsKey(const QString& key) const { return index_.count(key) > 0; }
  // Stores as the most recent and evicts the oldest past the limits; a sole entry
  // that alone exceeds the byte limit stays.
  void put(const QString& key, std::optional<QByteArray> bytes);
  void clear();
  int size() const { return static_cast<int>(entries_.size()); }
  qint64 totalBytes() const { return totalBytes_; }

 private:
  struct Entry {
    QString key;
    std::optional<QByteArray> bytes;
  };
  void removeIt(std::list<Entry>::iterator it);

  std::list<Entry> entries_;  // oldest first
  std::unordered_map<QString, std::list<Entry>::iterator> index_;
  qint64 totalBytes_ = 0;
};

inline constexpr int kThumbLongSide = 256;

// PNG bytes of the first frame scaled to at most 256 pixels on the long side (small
// images keep their size); none when the bytes are no readable image.
std::optional<QByteArray> downscaleThumb(const QByteArray& encoded);

}  // namespace wendrake
