/*
 * Picks the unit from the exact byte count, before rounding, so 1048575 bytes reads "1024.0 KB"
 * and not "1.0 MB". A negative count falls into the first branch and prints as bytes.
 */
#include "app/utils/files_size.h"

namespace wendrake {

QString _fmtSize(qint64 bytes) {
  constexpr qint64 kKiB = 1024;
  constexpr qint64 kMiB = kKiB * 1024;
  constexpr qint64 kGiB = kMiB * 1024;
  if (bytes < kKiB) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < kMiB) return QString::number(static_cast<double>(bytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
  if (bytes >= kGiB) return QString::number(static_cast<double>(bytes) / kGiB, 'f', 1) + QStringLiteral(" GB");
  return QString::number(static_cast<double>(bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace wendrake
