// The phrase cache on disk: hits, least-recently-used eviction, the manifest's
// trust boundary, and a seeded model of random schedules.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <map>

#include "app/services/narration/narration_audio_cache.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::freshFolder;

QByteArray pcmOf(int bytes, char fill) { return QByteArray(bytes, fill); }

QStringList pcmFiles(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.pcm")}, QDir::Files, QDir::Name);
}

// Must run before the cache's first use, because that is when the manifest is read. A failed
// ASSERT_TRUE returns from this helper only, not from the calling test.
void writeManifest(const QString& parent, const QByteArray& text) {
  QDir().mkpath(parent + "/narration_audio");
  QFile f(parent + "/narration_audio/manifest.json");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// The cache is not handed this clock, yet advancing it is what makes the delayed manifest write
// happen, so the fixture holds it for the whole test.
class NarrationAudioCacheTest : public ::testing::Test {
 protected:
  FakeClock clock;
  QString parent = freshFolder(QStringLiteral("narration-cache"));
};

TEST_F(NarrationAudioCacheTest, KeysTrimThePhraseAndNameTheVoice) {
  // Outer spaces do not change the key, so "  hello " and "hello" share one recording, while
  // another voice gets a recording of its own.
  EXPECT_EQ(NarrationAudioCache::key(QStringLiteral("  hello "), QStringLiteral("v")),
            NarrationAudioCache::key(QStringLiteral("hello"), QStringLiteral("v")));
  EXPECT_NE(NarrationAudioCache::key(QStringLiteral("hello"), QStringLiteral("v")),
            NarrationAudioCache::key(QStringLiteral("hello"), QStringLiteral("w")));
  EXPECT_TRUE(NarrationAudioCache::isValidKey(NarrationAudioCache::key(QStringLiteral("x"), QStringLiteral("v"))));
  // A key becomes a file name, so a path piece or an empty string must be refused. The last string
  // holds nothing but hex digits and is still refused, so being hexadecimal is not enough.
  for (const char* bad : {"../x", "", "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}) {
    EXPECT_FALSE(NarrationAudioCache::isValidKey(QString::fromLatin1(bad))) << bad;
  }
}

TEST_F(NarrationAudioCacheTest, AHitReadsTheFileAndSurvivesARestart) {
  {
    // The inner scope destroys this cache before the second one opens the same folder, so the
    // later hit can come only from disk.
    NarrationAudioCache cache(kNarrationCacheLimitBytes, parent);
    EXPECT_FALSE(cache.get(QStringLiteral("phrase"), QStringLiteral("v")));
    cache.put(QStringLiteral("phrase"), QStringLiteral("v"), 22050, pcmOf(100, 'a'));
    // The trimmed phrase gives the key already stored, and put() does not overwrite: the hit below
    // still has rate 22050 and 100 bytes, not 24000 and 50.
    cache.put(QStringLiteral("phrase "), QStringLiteral("v"), 24000, pcmOf(50, 'b'));  // the first stays
    // Empty audio is not stored, which is why one file is counted below and not two.
    cache.put(QStringLiteral("empty"), QStringLiteral("v"), 24000, QByteArray());
    const auto hit = cache.get(QStringLiteral(" phrase"), QStringLiteral("v"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->sampleRate, 22050);
    EXPECT_EQ(hit->pcm, pcmOf(100, 'a'));
    EXPECT_EQ(pcmFiles(cache.folder()).size(), 1u);
    // The manifest follows 2 s after the last change.
    EXPECT_FALSE(QFile::exists(cache.folder() + "/manifest.json"));
    clock.advance(Millis(2'000));
    EXPECT_TRUE(QFile::exists(cache.folder() + "/manifest.json"));
  }
  NarrationAudioCache again(kNarrationCacheLimitBytes, parent);
  const auto hit = again.get(QStringLiteral("phrase"), QStringLiteral("v"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->pcm.size(), 100);
  // The total is rebuilt from the saved manifest: the single entry of 100 bytes. It is read after
  // get(), since loading waits for the first use.
  EXPECT_EQ(again.totalBytes(), 100);
}

// Narrated text is the user's: on a first run (a missing parent too) the folder and
// every file in it are closed to other users at once, whatever the umask.
TEST_F(NarrationAudioCacheTest, AFirstRunMakesTheFolderAndFilesOwnerOnly) {
  // With mask 022 new files would normally be readable by group and others, so owner-only modes
  // can come only from the cache itself. umask() returns the earlier mask, kept here to be put
  // back.
  const mode_t before = ::umask(022);
  const QString deep = parent + QStringLiteral("/missing/parent");
  {
    NarrationAudioCache cache(kNarrationCacheLimitBytes, deep);
    cache.put(QStringLiteral("phrase"), QStringLiteral("v"), 24000, pcmOf(10, 'a'));
    // Runs the delayed manifest write, as the loop below checks that file's mode too.
    clock.advance(Millis(2'000));
    ASSERT_EQ(pcmFiles(cache.folder()).size(), 1u);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The parent is checked along with the cache folder, because the cache had to create both.
    for (const QString& folder : {deep, cache.folder()}) {
      EXPECT_FALSE(QFileInfo(folder).permissions() & others) << qPrintable(folder);
    }
    for (const QString& name : {pcmFiles(cache.folder()).value(0), QStringLiteral("manifest.json")}) {
      const QFileInfo file(cache.folder() + QLatin1Char('/') + name);
      ASSERT_TRUE(file.exists()) << qPrintable(name);
      // Equality asks for owner read and write as well as nothing for group and others. The mask
      // drops the flags for the current user, which Qt may report in addition.
      EXPECT_EQ(file.permissions() & (ownerOnly | others), ownerOnly) << qPrintable(name);
    }
  }
  ::umask(before);
}

TEST_F(NarrationAudioCacheTest, EvictionDropsTheLeastRecentlyUsed) {
  // The limit holds exactly three entries of 100 bytes. The fourth put would make 400, so one
  // entry has to go, and reading "a" first leaves "b" as the oldest. The test does not step the
  // clock between the calls, so the order of use has to be known without it.
  NarrationAudioCache cache(300, parent);
  cache.put(QStringLiteral("a"), QStringLiteral("v"), 24000, pcmOf(100, 'a'));
  cache.put(QStringLiteral("b"), QStringLiteral("v"), 24000, pcmOf(100, 'b'));
  cache.put(QStringLiteral("c"), QStringLiteral("v"), 24000, pcmOf(100, 'c'));
  ASSERT_TRUE(cache.get(QStringLiteral("a"), QStringLiteral("v")));  // a is now the newest
  cache.put(QStringLiteral("d"), QStringLiteral("v"), 24000, pcmOf(100, 'd'));
  EXPECT_LE(cache.totalBytes(), 300);
  EXPECT_FALSE(cache.get(QStringLiteral("b"), QStringLiteral("v")));
  EXPECT_TRUE(cache.get(QStringLiteral("a"), QStringLiteral("v")));
  // Eviction deletes the file as well as the entry: the files of a, c and d remain.
  EXPECT_EQ(pcmFiles(cache.folder()).size(), 3u);
}

TEST_F(NarrationAudioCacheTest, AVanishedFileIsAMissAndLeavesTheManifest) {
  NarrationAudioCache cache(kNarrationCacheLimitBytes, parent);
  cache.put(QStringLiteral("a"), QStringLiteral("v"), 24000, pcmOf(10, 'a'));
  const QString key = NarrationAudioCache::key(QStringLiteral("a"), QStringLiteral("v"));
  // The file goes behind the cache's back, so the entry is still listed until get() fails to read
  // it. That miss must also take its 10 bytes off the total.
  ASSERT_TRUE(QFile::remove(cache.folder() + "/" + key + ".pcm"));
  EXPECT_FALSE(cache.get(QStringLiteral("a"), QStringLiteral("v")));
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(cache.totalBytes(), 0);
}

TEST_F(NarrationAudioCacheTest, AnUntrustedOrCorruptManifestEmptiesTheFolder) {
  const QString good = NarrationAudioCache::key(QStringLiteral("a"), QStringLiteral("v"));
  // Four ways to be unacceptable: a key that is a path, text that is not JSON, an entry lacking a
  // field, and an array where an object belongs.
  const QByteArray manifests[] = {
      "{\"../x\":{\"sr\":24000,\"b\":1,\"u\":1}}",
      "not json",
      "{\"" + good.toLatin1() + "\":{\"sr\":24000,\"b\":1}}",  // no "u"
      "[]",
  };
  for (const QByteArray& text : manifests) {
    const QString folder = freshFolder(QStringLiteral("narration-cache-bad"));
    writeManifest(folder, text);
    // The file bears a valid key's name, so a cache that went by file names alone would report a
    // hit. With no acceptable manifest entry it must be deleted instead.
    QFile orphan(folder + "/narration_audio/" + good + ".pcm");
    ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
    orphan.write("xx");
    orphan.close();
    QFile outside(folder + "/x");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    NarrationAudioCache cache(kNarrationCacheLimitBytes, folder);
    // This get() triggers the loading and the emptying, so it has to come before the folder is
    // inspected.
    EXPECT_FALSE(cache.get(QStringLiteral("a"), QStringLiteral("v"))) << text.toStdString();
    EXPECT_TRUE(pcmFiles(cache.folder()).isEmpty()) << text.toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/x"));  // nothing outside the folder is touched
  }
}

// Random puts, gets, file losses, clock steps and restarts against a model of what
// the cache must hold: never over the limit, total = sum of entries = bytes on
// disk of named files, and a hit always gives the bytes first stored.
TEST_F(NarrationAudioCacheTest, ModelOfRandomSchedules) {
  // Fixed seeds make each schedule repeatable, and the trace names the seed that failed.
  for (quint32 seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    const QString folder = freshFolder(QStringLiteral("narration-cache-model"));
    // Twelve phrases of 1 to 599 bytes average about 300 each, or 3600 together, so a limit of
    // 2000 forces evictions regularly.
    const qint64 limit = 2'000;
    auto cache = std::make_unique<NarrationAudioCache>(limit, folder);
    std::map<QString, QByteArray> stored;  // phrase -> first bytes stored, while it may be cached
    for (int step = 0; step < 120; ++step) {
      const QString phrase = QStringLiteral("p%1").arg(rng.bounded(12));
      switch (rng.bounded(6)) {
        case 0:
        case 1: {
          const QByteArray pcm(int(rng.bounded(1, 600)), char('a' + rng.bounded(26)));
          // Has to be asked before put(): an entry already present keeps its first bytes, so the
          // model may take the new bytes only if the key was absent. After an eviction the phrase
          // can be stored again with other bytes.
          const bool had = cache->entry(NarrationAudioCache::key(phrase, QStringLiteral("v"))).has_value();
          cache->put(phrase, QStringLiteral("v"), 24000, pcm);
          if (!had) stored[phrase] = pcm;
          break;
        }
        case 2:
        case 3: {
          const auto hit = cache->get(phrase, QStringLiteral("v"));
          // A miss proves nothing, since the entry may have been evicted or its file removed. Only
          // hits are compared.
          if (hit) {
            ASSERT_TRUE(stored.contains(phrase));
            ASSERT_EQ(hit->pcm, stored[phrase]);
          }
          break;
        }
        case 4:
          // Steps of 0 to 2999 ms fall on both sides of the 2 s manifest delay, so later steps
          // meet both pending and finished writes.
          clock.advance(Millis(rng.bounded(3'000)));
          break;
        case 5:
          if (rng.bounded(4) == 0) {
            // Writes out pending changes first; otherwise those of the last 2 s might be absent
            // from the manifest that the new cache reads.
            cache->flush();
            cache = std::make_unique<NarrationAudioCache>(limit, folder);
            // The inspectors read what the cache has loaded, which happens on first use.
            (void)cache->get(QStringLiteral("warm-up"), QStringLiteral("none"));
          } else {
            QFile::remove(folder + "/narration_audio/" + NarrationAudioCache::key(phrase, QStringLiteral("v")) + ".pcm");
          }
          break;
      }
      ASSERT_LE(cache->totalBytes(), limit);
      qint64 sum = 0;
      for (const QString& k : cache->keys()) sum += cache->entry(k)->bytes;
      ASSERT_EQ(sum, cache->totalBytes());
      if (!cache->folder().isEmpty()) {
        qint64 onDisk = 0;
        // QFile::size() gives 0 for a file the schedule has removed, so this sum can be below
        // totalBytes() and is held to the limit only.
        for (const QString& k : cache->keys()) onDisk += QFile(cache->folder() + "/" + k + ".pcm").size();
        ASSERT_LE(onDisk, limit);
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
