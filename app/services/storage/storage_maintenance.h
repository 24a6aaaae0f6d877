#pragma once
// Once per process, shortly after start-up: removes stale update packages, build
// packages, their side files and old preview copies from the application's own
// temporary folder (AppFolders::temporary, never the shared system one), keeps its
// "apk-cache" folder within 256 MiB, and reports the bytes reclaimed. Never fails;
// links are neither followed nor removed.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class StorageMaintenance {
 public:
  static constexpr qint64 kMinAgeMs = 600'000;          // 10 minutes
  static constexpr qint64 kStaleAgeMs = 86'400'000;     // 24 hours
  static constexpr qint64 kPreviewAgeMs = 21'600'000;   // 6 hours
  static constexpr qint64 kApkCacheBudget = 268'435'456;  // 256 MiB

  // The bytes reclaimed; 0 at once after the first call of the process.
  static QCoro::Task<qint64> sweep(std::optional<qint64> currentBuild);

  // The sweep of one folder tree, without the once-only flag (tests).
  static qint64 sweepFolder(const QString& temporaryFolder, std::optional<qint64> currentBuild);
  // Tests only: the next sweep runs again.
  static void resetForTesting();
};

}  // namespace wendrake
