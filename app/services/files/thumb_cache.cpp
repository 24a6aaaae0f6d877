#include "app/services/files/thumb_cache.h"

#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace wendrake {

std::optional<std::optional<QByteArray>> ThumbCache::get(const QString& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  entries_.splice(entries_.end(), entries_, found->second);
  return found->second->bytes;
}

void ThumbCache::removeIt(std::list<Entry>::iterator it) {
  if (it->bytes) totalBytes_ -= it->bytes->size();
  index_.erase(it->key);
  entries_.erase(it);
}

void ThumbCache::put(const QString& key, std::optional<QByteArray> bytes) {
  if (auto found = index_.find(key); found != index_.end()) removeIt(found->second);
  if (bytes) totalBytes_ += bytes->size();
  entries_.push_back({key, std::move(bytes)});
  index_[key] = std::prev(entries_.end());
  while (!entries_.empty() && (size() > kEntryLimit || totalBytes_ > kByteLimit)) {
    if (entries_.size() == 1 && entries_.front().key == key) break;
    removeIt(entries_.begin());
  }
}

void ThumbCache::clear() {
  entries_.clear();
  index_.clear();
  totalBytes_ = 0;
}

std::optional<QByteArray> downscaleThumb(const QByteArray& encoded) {
  QBuffer input;
  input.setData(encoded);
  input.open(QIODevice::ReadOnly);
  QImageReader reader(&input);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1) return std::nullopt;
  const double scale = double(kThumbLongSide) / std::max(size.width(), size.height());
  if (scale < 1) {
    reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                               std::max(1, int(std::lround(size.height() * scale)))));
  }
  const QImage image = reader.read();  // the first frame only
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer output(&png);
  output.open(QIODevice::WriteOnly);
  if (!image.save(&output, "PNG")) return std::nullopt;
  return png;
}

}  // namespace wendrake
