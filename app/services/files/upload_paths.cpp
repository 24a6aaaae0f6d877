#include "app/services/files/upload_paths.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

QString hiddenSiblingPath(const QString& target, QStringView suffix) {
  const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
  const QString name = slash < 0 ? target : target.mid(slash + 1);
  const QString part = QLatin1Char('.') + name + suffix.toString();
  if (slash < 0) return part;
  if (slash == 0) return QLatin1Char('/') + part;
  return target.left(slash) + QLatin1Char('/') + part;
}

QString uploadTempPath(const QString& target) { return hiddenSiblingPath(target, u".wendrake-upload.part"); }

std::optional<QString> joinRemotePath(const QString& parent, const QString& name) {
  if (parent.isEmpty()) return std::nullopt;
  if (parent == QLatin1String("/")) return QLatin1Char('/') + name;
  return parent + QLatin1Char('/') + name;
}

bool isReapableUploadPart(const QString& name, std::optional<qint64> modifiedMs, qint64 nowMs) {
  return name.endsWith(QLatin1String(".wendrake-upload.part")) && modifiedMs &&
         nowMs - *modifiedMs > kUploadPartMaxAgeMs;
}

qint64 nextUploadChunkSize(qint64 current, qint64 bytes, qint64 elapsedMs) {
  if (bytes < 1 || elapsedMs < 1) return current;
  const double inFourSeconds = static_cast<double>(bytes) / static_cast<double>(elapsedMs) * 4000.0;
  const qint64 quantum = static_cast<qint64>(std::floor(inFourSeconds / kUploadChunkMin)) * kUploadChunkMin;
  return std::clamp(std::min(current * 2, quantum), kUploadChunkMin, kUploadChunkMax);
}

}  // namespace wendrake
