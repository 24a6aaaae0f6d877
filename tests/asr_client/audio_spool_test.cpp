/*
 * Runs AudioSpool against real folders and files: chunks are appended, read back by number with
 * chunkAt(), exported with writeWav(), and refused past the size ceiling or after dispose().
 * chunkOf() makes the byte patterns that reads are compared with; modeOf() and setModified() act
 * on a link itself, which the folder and sweep tests need when they plant symlinks. Tests that
 * look at appended bytes in the spool file call flush() first. The last test checks random
 * schedules against an in-memory model.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <random>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "asr_client/src/asr_wire_protocol.h"
#include "asr_client/src/audio_spool.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake::asr {
namespace {

// Distinct per index at every 97th byte, so a misplaced read shows.
QByteArray chunkOf(int index, int bytes) {
  // The pattern depends on the index modulo 256, so the 200 chunks of the first test all differ,
  // while indices 3 and 259 give the same bytes. For index 2, offset 97 holds 2 * 31 + 97 = 159
  // and its neighbours hold 2.
  QByteArray c(bytes, char(index & 0xff));
  for (int i = 0; i < bytes; i += 97) c[i] = char((index * 31 + i) & 0xff);
  return c;
}

mode_t modeOf(const QString& path) {
  // Zeroed first, so a path that lstat() cannot read gives mode 0 and fails the checks for 0700
  // and 0600.
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

// lutimes() sets the time of a link, not of its target, which lets the sweep test age the two
// separately. Milliseconds are cut off, so a file can look up to a second older than asked.
void setModified(const QString& path, qint64 wallMillis) {
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(wallMillis / 1000);
  times[0].tv_usec = times[1].tv_usec = 0;
  ::lutimes(QFile::encodeName(path).constData(), times);
}

TEST(AudioSpoolTest, KeepsEveryChunkReadableByItsNumberAndExportsTheWav) {
  const QString parent = wendrake::testing::freshFolder("spool");
  auto spool = AudioSpool::open("asr-1/a b", parent);
  // A slash and a space in the id both become underscores, so the id stays a single file name
  // inside the folder.
  EXPECT_EQ(QFileInfo(spool->filePath()).fileName(), "asr-1_a_b.pcm");
  EXPECT_EQ(modeOf(AudioSpool::spoolDir(parent)), 0700u);
  EXPECT_EQ(modeOf(spool->filePath()), 0600u);

  // 200 chunks of 3,200 bytes: the newest 163 stay in memory (512 KiB), the rest on disk.
  QByteArray all;
  for (int i = 0; i < 200; ++i) {
    const QByteArray c = chunkOf(i, 3200);
    all += c;
    ASSERT_EQ(spool->append(c), std::uint64_t(i));
  }
  EXPECT_LE(spool->hotBytes(), AudioSpool::kHotLimitBytes);
  EXPECT_EQ(spool->hotChunkCount(), std::size_t(AudioSpool::kHotLimitBytes / 3200));
  EXPECT_FALSE(spool->hotChunk(0));
  EXPECT_TRUE(spool->hotChunk(199));
  // 524,288 / 3,200 gives 163 whole chunks, so 37 is the oldest one in memory and 36 the newest
  // that must come from disk.
  for (int i : {0, 1, 36, 37, 199}) EXPECT_EQ(spool->chunkAt(i), chunkOf(i, 3200)) << i;
  EXPECT_FALSE(spool->chunkAt(-1));
  EXPECT_FALSE(spool->chunkAt(200));

  const QString wav = parent + "/out.wav";
  // Nothing is flushed before the export, which must still hold all 640,000 bytes after the
  // header.
  ASSERT_TRUE(spool->writeWav(wav, AsrWireProtocol::wavHeader(std::uint64_t(all.size())), false));
  QFile out(wav);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QByteArray written = out.readAll();
  EXPECT_EQ(written.size(), all.size() + 44);
  EXPECT_EQ(written.left(44), AsrWireProtocol::wavHeader(std::uint64_t(all.size())));
  EXPECT_EQ(written.mid(44), all);
  EXPECT_EQ(modeOf(wav), 0600u);

  // A chunk larger than the window stays hot alone.
  spool->append(chunkOf(7, 600 * 1024));
  EXPECT_EQ(spool->hotChunkCount(), 1u);

  spool->dispose();
  spool->dispose();
  EXPECT_FALSE(QFile::exists(spool->filePath()));
  // The count outlives the file: 640,000 + 614,400 = 1,254,400 bytes stay reported after disposal.
  EXPECT_EQ(spool->spooledBytes(), all.size() + 600 * 1024);
  EXPECT_FALSE(spool->chunkAt(0));
  EXPECT_FALSE(spool->append(chunkOf(0, 10)));
  EXPECT_FALSE(spool->writeWav(parent + "/late.wav", {}, false));
  EXPECT_FALSE(QFile::exists(parent + "/late.wav"));

  // Opening the same id again starts from an empty file.
  auto again = AudioSpool::open("asr-1/a b", parent);
  EXPECT_EQ(QFileInfo(again->filePath()).size(), 0);
  // With no audio the export returns false and leaves no header-only file behind.
  EXPECT_FALSE(again->writeWav(parent + "/empty.wav", AsrWireProtocol::wavHeader(0), false));
  EXPECT_FALSE(QFile::exists(parent + "/empty.wav"));
}

TEST(AudioSpoolTest, TheCeilingRefusesTheChunkThatWouldPassIt) {
  auto spool = AudioSpool::open("ceiling", wendrake::testing::freshFolder("spool"));
  const QByteArray big(1024 * 1024, 'x');
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(spool->append(big));
  // Fifteen full MiB plus this chunk leave room for 10 bytes, so the 11 that follow would pass the
  // ceiling by one.
  ASSERT_TRUE(spool->append(QByteArray(1024 * 1024 - 10, 'y')));
  EXPECT_FALSE(spool->append(QByteArray(11, 'z')));
  EXPECT_TRUE(spool->atCeiling());
  EXPECT_FALSE(spool->append(QByteArray(1, 'z')));  // refused from now on, even when it would fit
  spool->flush();
  EXPECT_EQ(QFileInfo(spool->filePath()).size(), AudioSpool::kMaxSpoolBytes - 10);

  auto exact = AudioSpool::open("exact", wendrake::testing::freshFolder("spool"));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(exact->append(big));
  EXPECT_EQ(exact->spooledBytes(), AudioSpool::kMaxSpoolBytes);
  // Landing exactly on the ceiling is allowed; the flag is raised by a refusal, not by a full
  // spool.
  EXPECT_FALSE(exact->atCeiling());
}

TEST(AudioSpoolTest, ALinkOrAForeignFolderIsNeverUsedAndFilesAreNotFollowed) {
  const QString parent = wendrake::testing::freshFolder("spool");
  const QString elsewhere = wendrake::testing::freshFolder("elsewhere");
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(parent + "/asr_spool").constData()), 0);
  const SpoolFolder folder = AudioSpool::resolveFolder(parent);
  EXPECT_FALSE(folder.fallbackReason.isEmpty());
  EXPECT_NE(folder.path, parent + "/asr_spool");
  EXPECT_EQ(modeOf(folder.path), 0700u);
  auto spool = AudioSpool::open("linked", parent);
  EXPECT_TRUE(spool->filePath().startsWith(folder.path));
  spool->append("abc");
  spool->flush();
  EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());

  // A loose folder of ours is tightened; a planted link under the spool's name is replaced.
  const QString loose = wendrake::testing::freshFolder("loose");
  ASSERT_TRUE(QDir().mkpath(loose + "/asr_spool"));
  ::chmod(QFile::encodeName(loose + "/asr_spool").constData(), 0777);
  // The target does not exist, so a file would appear there if opening or exporting followed the
  // link.
  const QString target = elsewhere + "/victim";
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(loose + "/asr_spool/x.pcm").constData()), 0);
  auto safe = AudioSpool::open("x", loose);
  EXPECT_EQ(modeOf(loose + "/asr_spool"), 0700u);
  safe->append("secret");
  safe->flush();
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_EQ(QFileInfo(safe->filePath()).size(), 6);
  // The export never writes through a link either.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(loose + "/out.wav").constData()), 0);
  // A link at the destination throws, unlike an empty or disposed spool, which makes writeWav()
  // return false.
  EXPECT_THROW(safe->writeWav(loose + "/out.wav", AsrWireProtocol::wavHeader(6), false), std::runtime_error);
  EXPECT_FALSE(QFile::exists(target));
}

TEST(AudioSpoolTest, TheSweepDeletesOnlyOldSpoolAndWavFiles) {
  FakeClock clock;
  const QString parent = wendrake::testing::freshFolder("sweep");
  EXPECT_EQ(AudioSpool::sweepOrphans(parent), 0);  // no folder yet
  const QString dir = AudioSpool::resolveFolder(parent).path;
  const qint64 hour = 3600 * 1000;
  struct Plant {
    const char* name;
    qint64 age;
    bool gone;
  } plants[] = {{"old.pcm", 25 * hour, true},   {"old.wav", 25 * hour, true}, {"new.pcm", 23 * hour, false},
                {"old.txt", 25 * hour, false}, {"new.wav", 0, false}};
  for (const Plant& p : plants) {
    QFile f(dir + "/" + p.name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // Set after close(), since writing would move the time forward again.
    setModified(f.fileName(), clock.wallMillis() - p.age);
  }
  ASSERT_TRUE(QDir().mkpath(dir + "/folder.pcm"));
  setModified(dir + "/folder.pcm", clock.wallMillis() - 25 * hour);
  // The linked file is as old as the link and has a matching suffix, so a sweep that followed
  // links would delete it.
  const QString outside = wendrake::testing::freshFolder("outside") + "/kept.pcm";
  QFile keep(outside);
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  setModified(outside, clock.wallMillis() - 25 * hour);
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + "/link.pcm").constData()), 0);
  setModified(dir + "/link.pcm", clock.wallMillis() - 25 * hour);

  EXPECT_EQ(AudioSpool::sweepOrphans(parent), 2);
  for (const Plant& p : plants) EXPECT_EQ(QFile::exists(dir + "/" + p.name), !p.gone) << p.name;
  EXPECT_TRUE(QFileInfo(dir + "/folder.pcm").isDir());
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_TRUE(QFileInfo(dir + "/link.pcm").isSymLink());
}

// Random appends, reads and flushes against a plain model of the bytes: every read
// gives what was appended, the file always ends as the concatenation.
TEST(AudioSpoolTest, SeededSchedulesReadBackWhatWasAppended) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto spool = AudioSpool::open(QStringLiteral("model-%1").arg(seed), wendrake::testing::freshFolder("model"));
    std::vector<QByteArray> model;
    qint64 total = 0;
    for (int step = 0; step < 400; ++step) {
      const unsigned op = rng() % 10;
      // Values 0 to 5 append, 6 to 8 read and 9 flushes; a read drawn while the model is empty
      // becomes a flush.
      if (op < 6) {
        const int size = int(rng() % 8) == 0 ? int(rng() % 200000) : int(rng() % 6400);
        const QByteArray c = chunkOf(int(rng() % 1000), size);
        const auto seq = spool->append(c);
        // Checked after the append, so atCeiling() covers both the chunk that would pass the limit
        // and smaller ones refused later. The model stays unchanged, as a refused chunk takes no
        // number.
        if (total + size > AudioSpool::kMaxSpoolBytes || spool->atCeiling()) {
          ASSERT_FALSE(seq) << "seed " << seed;
          continue;
        }
        ASSERT_EQ(seq, model.size()) << "seed " << seed;
        model.push_back(c);
        total += size;
      } else if (op < 9 && !model.empty()) {
        const std::size_t i = rng() % model.size();
        ASSERT_EQ(spool->chunkAt(std::int64_t(i)), model[i]) << "seed " << seed << " chunk " << i;
      } else {
        spool->flush();
      }
      // The second term allows for one oversized chunk kept alone; sizes here stay under 200,000,
      // so the limit is what applies.
      ASSERT_LE(spool->hotBytes(), std::max<qint64>(AudioSpool::kHotLimitBytes, model.empty() ? 0 : model.back().size()))
          << "seed " << seed;
    }
    spool->flush();
    QFile file(spool->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const QByteArray& c : model) expected += c;
    ASSERT_EQ(file.readAll(), expected) << "seed " << seed;
  }
}

}  // namespace
}  // namespace wendrake::asr
