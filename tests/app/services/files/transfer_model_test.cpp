// Seeded schedules of uploads, downloads and faults against the test daemon's real
// files; after each step the machine holds exactly the source's bytes and no part
// file. And the files screen's thumbnail store against a plain model of its order.
#include "tests/app/services/files/file_service_fixture.h"

#include <random>

#include "app/services/files/byte_source.h"
#include "app/services/files/thumb_cache.h"
#include "app/services/files/upload_paths.h"

namespace wendrake {
namespace {

// Runs random schedules against the file service and the thumbnail store and compares each step
// with a result that is easy to compute. For transfers that result is the source's own bytes: each
// step writes a source, sets one fault, uploads, then downloads the file again. For the store it
// is a plain list ordered by last use, trimmed by the same limits. The choices come from a
// generator seeded per round, and the seed is in the failure trace, so a failing round can be
// repeated.
class TransferModelTest : public testing::FileServiceFixture {
 protected:
  void SetUp() override {
    FileServiceFixture::SetUp();
    reconnectForReal = true;
    local = testing::freshFolder("model-local");
  }
  QString local;
};

TEST_F(TransferModelTest, RandomFaultsNeverLeaveAWrongFileOrAPart) {
  ASSERT_TRUE(connected());
  for (quint32 seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int step = 0; step < 4; ++step) {
      const qint64 size = std::uniform_int_distribution<qint64>(0, 2 * 1024 * 1024)(rng);
      const QByteArray source = pattern(size, int(seed * 10 + step));
      // Two names for four steps: steps 2 and 3 upload over the files that steps 0 and 1 left, so
      // replacing a target is covered too.
      const QString name = QStringLiteral("f%1.bin").arg(step % 2);
      const QString from = local + "/" + name;
      writeLocal(from, source);
      peers::DaemonFileFaults faults;
      switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
        // The upper bound of size + 1 keeps the range valid for an empty source, where it is 1 to
        // 1.
        case 0: faults.dropAfterWriteBytes = std::uniform_int_distribution<qint64>(1, size + 1)(rng); break;
        case 1: faults.failNext["FileWrite"] = 11; break;
        case 2: faults.failNext["FileStat"] = 5; break;
        // A part with foreign bytes, from empty to 9 bytes longer than the source, so it may be
        // shorter, equal or longer.
        case 3: writeLocal(root + "/." + name + ".wendrake-upload.part", pattern(std::uniform_int_distribution<qint64>(0, size + 9)(rng), 77)); break;
        default: faults.answerDelay = Millis(std::uniform_int_distribution<int>(0, 40)(rng)); break;
      }
      files->setFaults(faults);
      const QString target = root + "/" + name;
      const auto out = runDriven(service->uploadResumable(
          target, {}, [from](qint64 offset) { return ByteSource::fromLocalFile(from, offset); }, [] { return false; },
          uploadTempPath(target), size));
      // An empty optional means the run timed out, so it is tested before the result is read.
      ASSERT_TRUE(out && out->ok()) << "step " << step << ": " << (out ? out->error().message.toStdString() : "timed out");
      ASSERT_EQ(readLocal(target), source) << "step " << step;
      for (const QString& f : listing(root)) ASSERT_FALSE(f.endsWith(".part")) << "step " << step << " left " << f.toStdString();

      // Brought back, possibly over a stale local copy.
      files->setFaults({});
      // back.bin is not removed between steps, so later downloads meet an old copy even when this
      // line writes none.
      if (std::uniform_int_distribution<int>(0, 1)(rng)) writeLocal(local + "/back.bin", pattern(size / 2, 5));
      if (std::uniform_int_distribution<int>(0, 1)(rng)) files->faults().dropAfterReadBytes = size / 3;
      const auto back = runDriven(service->downloadResume(target, local + "/back.bin", {}, [] { return false; }));
      ASSERT_TRUE(back && back->ok()) << "step " << step;
      ASSERT_EQ(readLocal(local + "/back.bin"), source) << "step " << step;
    }
  }
}

TEST(ThumbCacheModelTest, RandomPutsAndGetsKeepTheModelsOrder) {
  for (quint32 seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    ThumbCache cache;
    std::vector<std::pair<QString, qint64>> model;  // oldest first
    for (int op = 0; op < 1000; ++op) {
      // 401 possible keys are more than the store's entries, so evictions and misses both occur.
      const QString key = QString::number(std::uniform_int_distribution<int>(0, 400)(rng));
      auto found = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        const bool had = found != model.end();
        ASSERT_EQ(cache.get(key).has_value(), had) << "op " << op;
        if (had) {
          // Copied first, because erase invalidates the iterator.
          auto entry = *found;
          model.erase(found);
          model.push_back(entry);
        }
        continue;
      }
      // About one put in ten is 3 MiB, which brings the byte limit into play; the small ones
      // exercise the entry limit.
      const qint64 bytes = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 3 * 1024 * 1024 : 1000;
      // Putting a known key replaces its bytes and makes it the newest; left in place, it would be
      // counted twice.
      if (found != model.end()) model.erase(found);
      model.emplace_back(key, bytes);
      qint64 total = 0;
      for (const auto& e : model) total += e.second;
      while (!model.empty() && (model.size() > std::size_t(ThumbCache::kEntryLimit) || total > ThumbCache::kByteLimit)) {
        // A single entry stays, whatever its size.
        if (model.size() == 1) break;
        total -= model.front().second;
        model.erase(model.begin());
      }
      cache.put(key, QByteArray(bytes, 'x'));
      ASSERT_EQ(cache.size(), int(model.size())) << "op " << op;
      ASSERT_EQ(cache.totalBytes(), total) << "op " << op;
      // The oldest survivor is the first to be lost if the store evicts in another order. The
      // model does not move the key here, so containsKey must not count as a use.
      ASSERT_TRUE(cache.containsKey(model.front().first)) << "op " << op;
    }
  }
}

}  // namespace
}  // namespace wendrake
