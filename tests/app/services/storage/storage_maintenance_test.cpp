/*
 * Checks which files a storage sweep deletes from the temporary folder and how many bytes it says
 * it freed. Each test lays out files with chosen names, sizes and ages, sweeps, and then looks at
 * both the disk and the returned sum. sweepFolder works on a given folder each time it is called,
 * while sweep runs once until resetForTesting and reports through telemetry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "app/services/storage/storage_maintenance.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"

namespace wendrake {
namespace {

// Milliseconds, the unit of the ages given to put().
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;

class StorageMaintenanceTest : public testing::DiagnosticsFixture {
 protected:
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    // The once-only state of sweep() outlives a test object, so it is cleared before and after
    // each test.
    StorageMaintenance::resetForTesting();
    temp = AppFolders::temporary();
    QDir().mkpath(temp + "/apk-cache");
  }
  void TearDown() override {
    StorageMaintenance::resetForTesting();
    DiagnosticsFixture::TearDown();
  }
  // A sparse file of `bytes`, last modified `ageMs` before the fake clock's now.
  QString put(const QString& name, qint64 ageMs, qint64 bytes = 100) {
    const QString path = temp + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(bytes));
    f.close();
    // A file time can be set only on an open file, and it comes last because resizing would renew
    // it. ReadWrite keeps the size, where WriteOnly would truncate again.
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::fromMSecsSinceEpoch(clock.wallMillis() - ageMs), QFileDevice::FileModificationTime);
    return path;
  }
  QString temp;
};

TEST_F(StorageMaintenanceTest, PackagesGoByBuildNumberAndAge) {
  struct Case {
    const char* name;
    qint64 ageMs;
    std::optional<qint64> build;
    bool removed;
  };
  // With build 120, an update package goes when its number is at most 120, but one in the cache
  // only when it is below 120; 11 minutes is old enough, 5 is not. Without a build, age alone
  // decides for update packages (25 hours goes, 23 stays), and cached packages stay. A name whose
  // number does not parse, such as x1, is kept even at 30 hours.
  const Case cases[] = {
      {"wendrake-update-120.apk", 11 * kMinute, 120, true},
      {"wendrake-update-95.apk", 11 * kMinute, 120, true},
      {"wendrake-update-121.apk", 11 * kMinute, 120, false},
      {"wendrake-update-95.apk", 5 * kMinute, 120, false},
      {"apk-cache/wendrake-119.apk", 11 * kMinute, 120, true},
      {"apk-cache/wendrake-120.apk", 11 * kMinute, 120, false},
      {"wendrake-119.apk", 11 * kMinute, 120, false},  // not a build package outside the cache
      {"wendrake-update-95.apk", 23 * kHour, std::nullopt, false},
      {"wendrake-update-95.apk", 25 * kHour, std::nullopt, true},
      {"apk-cache/wendrake-119.apk", 25 * kHour, std::nullopt, false},
      {"apk-cache/patch.wdp", 25 * kHour, 120, true},
      {"apk-cache/patch.gfbz", 23 * kHour, 120, false},
      {"ferrox_1_preview.png", 7 * kHour, 120, true},
      {"ferrox_1_preview.png", 5 * kHour, 120, false},
      {"wendrake-update-x1.apk", 30 * kHour, 120, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = put(QString::fromLatin1(c.name), c.ageMs);
    const qint64 reclaimed = StorageMaintenance::sweepFolder(temp, c.build);
    EXPECT_EQ(!QFile::exists(path), c.removed);
    EXPECT_EQ(reclaimed, c.removed ? 100 : 0);
    // A kept file would distort later sums: the cached package 119 stays while the build is
    // unknown, but the next case sweeps with 120 and would then reclaim 200 bytes instead of 100.
    QFile::remove(path);
  }
}

TEST_F(StorageMaintenanceTest, TheCacheBudgetRemovesTheOldestOldEnoughFiles) {
  constexpr qint64 kMiB = 1 << 20;
  // Ages fall from 60 minutes for blob0 to 55 for blob5, so the removal order is fixed. The stated
  // file length counts against the budget, not the disk blocks in use.
  for (int i = 0; i < 6; ++i) put(QStringLiteral("apk-cache/blob%1.bin").arg(i), (60 - i) * kMinute, 50 * kMiB);
  put("apk-cache/young.bin", 5 * kMinute, 50 * kMiB);  // 350 MiB in all
  // Without blob0 there are 300 MiB left, still too much; without blob1 there are 250 MiB, which
  // may stay.
  EXPECT_EQ(StorageMaintenance::sweepFolder(temp, 120), 100 * kMiB);
  EXPECT_FALSE(QFile::exists(temp + "/apk-cache/blob0.bin"));
  EXPECT_FALSE(QFile::exists(temp + "/apk-cache/blob1.bin"));
  EXPECT_TRUE(QFile::exists(temp + "/apk-cache/blob2.bin"));
  EXPECT_TRUE(QFile::exists(temp + "/apk-cache/young.bin"));
}

TEST_F(StorageMaintenanceTest, LinksAreNeitherFollowedNorDeleted) {
  const QString outside = testing::freshFolder(QStringLiteral("outside"));
  writeBytes(outside + "/wendrake-update-1.apk", "x");
  QFile::link(outside + "/wendrake-update-1.apk", temp + "/wendrake-update-2.apk");
  QFile::link(outside, temp + "/apk-cache-link");
  EXPECT_EQ(StorageMaintenance::sweepFolder(temp, 120), 0);
  EXPECT_TRUE(QFile::exists(outside + "/wendrake-update-1.apk"));
  // Asks about the link itself, whereas QFile::exists would follow it to the target.
  EXPECT_TRUE(QFileInfo(temp + "/wendrake-update-2.apk").isSymLink());
}

TEST_F(StorageMaintenanceTest, AFolderOpenToOthersIsNotSwept) {
  // By name and age this file would be swept, so only the folder's mode can save it.
  const QString path = put("wendrake-update-1.apk", kHour);
  chmod(QFile::encodeName(temp).constData(), 0755);
  EXPECT_EQ(StorageMaintenance::sweepFolder(temp, 120), 0);
  EXPECT_TRUE(QFile::exists(path));
  // EXPECT failures do not end a test, so the private mode is restored even after one.
  chmod(QFile::encodeName(temp).constData(), 0700);
}

TEST_F(StorageMaintenanceTest, SweepsOnceAndReportsOnlyWhatItReclaimed) {
  run(PhoneDiagnosticLog::instance().init());
  run(Telemetry::instance().init());
  EXPECT_EQ(run(StorageMaintenance::sweep(120)), 0);
  run(Telemetry::instance().flushNow());
  EXPECT_TRUE(phoneLines("telemetry").empty() ||
              std::none_of(phoneLines("telemetry").begin(), phoneLines("telemetry").end(),
                           [](const Json& l) { return l["event"].value("msg", "") == "sweep"; }));
  // Allows a second real sweep, this time with something to reclaim.
  StorageMaintenance::resetForTesting();
  put("wendrake-update-1.apk", kHour);
  EXPECT_EQ(run(StorageMaintenance::sweep(120)), 100);
  EXPECT_EQ(run(StorageMaintenance::sweep(120)), 0);
  // Events have to be flushed before the phone log's lines are read.
  run(Telemetry::instance().flushNow());
  bool logged = false;
  for (const auto& line : phoneLines("telemetry")) {
    if (line["event"].value("msg", "") == "sweep") {
      logged = true;
      // The number arrives as text because telemetry turns context values into strings.
      EXPECT_EQ(line["event"]["ctx"]["reclaimed_bytes"], "100");
    }
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace wendrake
