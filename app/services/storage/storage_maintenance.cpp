/*
 * Deletes leftover packages, side files and preview copies from a private temporary folder and
 * adds up the bytes freed. A sweep first checks who owns the folder, then removes packages by
 * build number or age, trims the package cache to its budget, and last removes old previews. All
 * stages work on listings of plain files with their ages, and delete through one helper that
 * reports the size. An exception ends the sweep early but never reaches the caller.
 */
#include "app/services/storage/storage_maintenance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/services/telemetry/telemetry_service.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

bool& sweepStarted() {
  static bool started = false;
  return started;
}

// ageMs is empty when the modification time is unknown. Such a file is never treated as stale, and
// it is left out of the cache budget.
struct SweptFile {
  QString path;
  QString name;
  std::optional<qint64> ageMs;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};

// Plain files of `dir`, no subfolders, no links. Throws when the folder cannot be listed.
std::vector<SweptFile> plainFilesOf(const QString& dir, qint64 nowMs) {
  QDir folder(dir);
  // An unreadable folder would otherwise list as empty and look like one with nothing to sweep.
  if (!folder.isReadable()) throw std::runtime_error("folder cannot be listed");
  std::vector<SweptFile> out;
  const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& info : entries) {
    // The Files filter also lets through links that point to files, so they are dropped here.
    if (info.isSymLink() || !info.isFile()) continue;
    SweptFile f{info.filePath(), info.fileName(), std::nullopt, info.size(), 0};
    const QDateTime modified = info.lastModified();
    if (modified.isValid()) {
      f.modifiedMs = modified.toMSecsSinceEpoch();
      // Negative for a modification time in the future, which counts as too young to remove.
      f.ageMs = nowMs - f.modifiedMs;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The build number of "<prefix><digits>.apk", exactly; 0 when it does not fit.
std::optional<qint64> packageBuild(const QString& name, const QString& prefix) {
  if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".apk"))) return std::nullopt;
  // For "wendrake-update-1207.apk" and the prefix "wendrake-update-", 24 - 16 - 4 leaves the four
  // characters "1207".
  const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - 4);
  if (digits.isEmpty()) return std::nullopt;
  // toLongLong alone would also accept a sign or surrounding spaces.
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qint64 n = digits.toLongLong(&ok);
  return ok ? n : 0;
}

// The size is read before the removal, while the file still exists. A link or a failed removal
// yields 0.
qint64 removeSweptFile(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink()) return 0;
  const qint64 length = info.size();
  if (!QFile::remove(path)) return 0;
  return length;
}

bool olderThan(const SweptFile& f, qint64 ms) { return f.ageMs && *f.ageMs > ms; }

qint64 packageSweep(const QString& dir, bool apkCache, std::optional<qint64> build, qint64 nowMs) {
  if (!QFileInfo(dir).isDir() || QFileInfo(dir).isSymLink()) return 0;
  qint64 reclaimed = 0;
  for (const SweptFile& f : plainFilesOf(dir, nowMs)) {
    // Comes before every other rule: a package written 9 minutes ago stays even when its build is
    // outdated.
    if (f.ageMs && *f.ageMs < StorageMaintenance::kMinAgeMs) continue;
    if (const auto n = packageBuild(f.name, QStringLiteral("wendrake-update-"))) {
      // With build 120 running, update packages 119 and 120 go and 121 stays, since it may still
      // be installed. Without a known build only age decides.
      const bool remove = build ? *n <= *build : olderThan(f, StorageMaintenance::kStaleAgeMs);
      if (remove) reclaimed += removeSweptFile(f.path);
      continue;
    }
    if (apkCache) {
      if (const auto n = packageBuild(f.name, QStringLiteral("wendrake-"))) {
        // Unlike update packages, newer builds go as well: with build 120 running, both 119 and
        // 121 are removed. Without a known build all of them stay.
        if (build && *n != *build) reclaimed += removeSweptFile(f.path);
        continue;
      }
      if (f.name.endsWith(QLatin1String(".wdp")) || f.name.endsWith(QLatin1String(".gfbz"))) {
        if (olderThan(f, StorageMaintenance::kStaleAgeMs)) reclaimed += removeSweptFile(f.path);
      }
    }
  }
  return reclaimed;
}

qint64 apkCacheBudget(const QString& dir, qint64 nowMs) {
  if (!QFileInfo(dir).isDir() || QFileInfo(dir).isSymLink()) return 0;
  std::vector<SweptFile> files = plainFilesOf(dir, nowMs);
  std::erase_if(files, [](const SweptFile& f) { return !f.ageMs; });
  qint64 total = 0;
  for (const auto& f : files) total += f.size;
  if (total <= StorageMaintenance::kApkCacheBudget) return 0;
  // Oldest first, so the newest files survive the trimming.
  std::stable_sort(files.begin(), files.end(),
                   [](const SweptFile& a, const SweptFile& b) { return a.modifiedMs < b.modifiedMs; });
  qint64 freed = 0;
  for (const auto& f : files) {
    // With 300 MiB in total and the oldest files at 30 and 40 MiB, the first removal leaves 270
    // and the second 230, where the loop stops.
    if (total - freed <= StorageMaintenance::kApkCacheBudget) break;
    // Young files count towards the total but are not removed, so the folder can stay above its
    // budget.
    if (*f.ageMs < StorageMaintenance::kMinAgeMs) continue;
    // A file that could not be removed adds nothing, and the loop goes on to the next one.
    if (removeSweptFile(f.path) > 0) freed += f.size;
  }
  return freed;
}

qint64 previewSweep(const QString& dir, qint64 nowMs) {
  qint64 reclaimed = 0;
  for (const SweptFile& f : plainFilesOf(dir, nowMs)) {
    if (f.name.startsWith(QLatin1String("ferrox_")) && f.name.contains(QLatin1String("preview")) &&
        olderThan(f, StorageMaintenance::kPreviewAgeMs)) {
      reclaimed += removeSweptFile(f.path);
    }
  }
  return reclaimed;
}

// Ours alone: a real folder (no link), owned by this user, closed to everyone else.
bool isOwnPrivateFolder(const QString& path) {
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link and judge its target.
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  // Mode 0700 passes; 0750 fails because 0750 & 0077 leaves 0050.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

}  // namespace

qint64 StorageMaintenance::sweepFolder(const QString& temporaryFolder, std::optional<qint64> currentBuild) {
  const qint64 nowMs = Clock::current().wallMillis();
  qint64 completed = 0;
  try {
    if (!isOwnPrivateFolder(temporaryFolder)) throw std::runtime_error("temporary folder is not private");
    const QString apkCache = temporaryFolder + QStringLiteral("/apk-cache");
    qint64 stage = packageSweep(temporaryFolder, false, currentBuild, nowMs);
    stage += packageSweep(apkCache, true, currentBuild, nowMs);
    // Runs after the package rules, so the budget is measured on what they left.
    stage += apkCacheBudget(apkCache, nowMs);
    completed += stage;
    completed += previewSweep(temporaryFolder, nowMs);
  } catch (const std::exception& e) {
    consoleLog(u"storage", QStringLiteral("sweep ended early: ") + QString::fromUtf8(e.what()), LogLevel::debug);
  }
  return completed;
}

QCoro::Task<qint64> StorageMaintenance::sweep(std::optional<qint64> currentBuild) {
  if (sweepStarted()) co_return 0;
  // Set before the work, so a sweep that ends early is not repeated either.
  sweepStarted() = true;
  const qint64 total = sweepFolder(AppFolders::temporary(), currentBuild);
  if (total > 0) {
    Json ctx = Json::object();
    ctx["reclaimed_bytes"] = total;
    ctx["current_build"] = currentBuild.value_or(0);
    Telemetry::instance().info(QStringLiteral("storage"), QStringLiteral("sweep"), ctx);
  }
  co_return total;
}

void StorageMaintenance::resetForTesting() { sweepStarted() = false; }

}  // namespace wendrake
