// Resumable uploads and downloads through the test daemon's real files, with its
// faults: dropped sockets, a slow peer, a full disk, stale and foreign parts, and
// cancellation. Every row compares SHA-256 of source and result and lists what is
// left in the folder.
#include "tests/app/services/files/file_service_fixture.h"

#include <QFile>

#include "app/services/files/byte_source.h"
#include "app/services/files/upload_chunk_meter.h"
#include "app/services/files/upload_paths.h"

namespace wendrake {
namespace {

using testing::start;

// Drives whole uploads and downloads through the service and judges them by the bytes on disk, the
// files left in the folder and the requests the daemon received. An upload writes its chunks to a
// hidden part beside the target and renames the part when it is complete; a later attempt
// continues from a part that matches the source. The tests set a fault or plant a part first, then
// run the transfer, then look at the offsets of the writes. The path helpers, the chunk size rule
// and the chunk meter are tested at the end without a daemon.
class UploadResumableTest : public testing::FileServiceFixture {
 protected:
  void SetUp() override {
    FileServiceFixture::SetUp();
    reconnectForReal = true;
    local = testing::freshFolder("upload-local");
  }
  // Uploads `source` (written to a local file) to root/<name> and answers the result.
  std::optional<DaemonResult<void>> upload(const QString& name, const QByteArray& source,
                                           std::function<bool()> cancel = [] { return false; }) {
    const QString from = local + "/" + name;
    writeLocal(from, source);
    const QString target = root + "/" + name;
    // An empty optional means the run did not finish in time, so callers test it before the
    // result. The source is opened anew at the offset the service asks for.
    return runDriven(service->uploadResumable(
        target, {}, [from](qint64 offset) { return ByteSource::fromLocalFile(from, offset); }, std::move(cancel),
        uploadTempPath(target), source.size()));
  }
  std::vector<qint64> writeOffsets() const {
    std::vector<qint64> out;
    // Holds every write the daemon has seen in this test, not just those of the last upload. Tests
    // with several uploads note the count beforehand and index from there.
    for (const auto& w : files->requestsOfType("FileWrite")) out.push_back(w.offset);
    return out;
  }
  QString local;
};

TEST_F(UploadResumableTest, ADroppedSocketResumesAtThePartsLength) {
  ASSERT_TRUE(connected());
  const QByteArray source = pattern(10 * 1024 * 1024);
  files->faults().dropAfterWriteBytes = 3 * 1024 * 1024;
  const auto out = upload("ten.bin", source);
  ASSERT_TRUE(out && out->ok()) << (out ? out->error().message.toStdString() : "timed out");
  EXPECT_EQ(sha(root + "/ten.bin"), sha(local + "/ten.bin"));
  EXPECT_EQ(listing(root), QStringList{"ten.bin"});
  // The write after the drop starts where the part ended, not at 0.
  const std::vector<qint64> offsets = writeOffsets();
  // Offsets grow while all goes well, so the first pair that does not grow marks the drop: restart
  // is the lost write and the one after it the retry.
  const auto restart = std::adjacent_find(offsets.begin(), offsets.end(), [](qint64 a, qint64 b) { return b <= a; });
  ASSERT_NE(restart, offsets.end());
  // The drop comes after 3 MiB; the looser bound of 2 MiB leaves room for the size of the chunk
  // that was lost.
  EXPECT_GT(*(restart + 1), 2 * 1024 * 1024);
  EXPECT_EQ(*(restart + 1), *restart) << "the dropped chunk is sent again at the same offset";
  EXPECT_GE(reconnects, 1);
  // The write in flight fails when its link closes instead of waiting out its
  // 20 s time-out: the same chunk goes again within 3 s.
  const std::vector<peers::DaemonMessage> writes = sent("FileWrite");
  const std::size_t dropped = static_cast<std::size_t>(restart - offsets.begin());
  // Guards the index used in the next check.
  ASSERT_GT(writes.size(), dropped + 1);
  EXPECT_LT((writes[dropped + 1].receivedAt - writes[dropped].receivedAt).count(), 3000);
}

TEST_F(UploadResumableTest, TheChunksGrowUpToTheirCapOnSlowAndInstantPeers) {
  ASSERT_TRUE(connected());
  // 0 ms: every answer comes within the clock's millisecond, as on loopback.
  for (const Millis delay : {Millis(100), Millis(0)}) {
    files->faults().answerDelay = delay;
    // Both rounds share one request log, so the second has to skip the writes of the first.
    const std::size_t before = files->requestsOfType("FileWrite").size();
    const QString name = QStringLiteral("grow-%1.bin").arg(delay.count());
    const QByteArray source = pattern(3 * 1024 * 1024, 1);
    const auto out = upload(name, source);
    ASSERT_TRUE(out && out->ok()) << delay.count();
    EXPECT_EQ(sha(root + "/" + name), sha(local + "/" + name));
    std::vector<qint64> lengths;
    const auto writes = files->requestsOfType("FileWrite");
    for (std::size_t i = before; i < writes.size(); ++i) lengths.push_back(writes[i].length);
    ASSERT_GE(lengths.size(), 5u);
    // The chunk doubles from 64 KiB to the cap of 512 KiB and stays there. These five add up to
    // 1,507,328 bytes, well under the 3 MiB source, so none of them is cut short by the end of the
    // file.
    EXPECT_EQ((std::vector<qint64>(lengths.begin(), lengths.begin() + 5)),
              (std::vector<qint64>{65536, 131072, 262144, 524288, 524288}))
        << delay.count();
    EXPECT_TRUE(listing(root).contains(name));
    EXPECT_FALSE(listing(root).join(' ').contains(QStringLiteral(".part")));
  }
}

TEST_F(UploadResumableTest, AFullDiskFailsOnceKeepsThePartAndResumesWhenLifted) {
  ASSERT_TRUE(connected());
  const QByteArray source = pattern(6 * 1024 * 1024, 2);
  // Room for 4 MiB of a 6 MiB file, so the upload must fail part of the way.
  files->faults().diskBudget = 4 * 1024 * 1024;
  const auto full = upload("full.bin", source);
  ASSERT_TRUE(full && !full->ok());
  EXPECT_TRUE(full->error().message.endsWith("No space left on device (os error 28)")) << full->error().message.toStdString();
  const std::vector<qint64> offsets = writeOffsets();
  // With greater_equal a repeated offset counts as a match, so finding none means each write began
  // further on than the one before.
  EXPECT_TRUE(std::adjacent_find(offsets.begin(), offsets.end(), std::greater_equal<qint64>()) == offsets.end())
      << "no write was tried twice";
  EXPECT_EQ(listing(root), QStringList{".full.bin.wendrake-upload.part"});
  const qint64 kept = QFileInfo(root + "/.full.bin.wendrake-upload.part").size();
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, 4 * 1024 * 1024);

  // Without a value the budget no longer applies, and the same upload can go on.
  files->faults().diskBudget.reset();
  const std::size_t before = files->requestsOfType("FileWrite").size();
  const auto resumed = upload("full.bin", source);
  ASSERT_TRUE(resumed && resumed->ok());
  // The first write of the second upload starts exactly at the end of the part that was kept.
  EXPECT_EQ(files->requestsOfType("FileWrite")[before].offset, kept);
  EXPECT_EQ(sha(root + "/full.bin"), sha(local + "/full.bin"));
  EXPECT_EQ(listing(root), QStringList{"full.bin"});
}

TEST_F(UploadResumableTest, StaleAndForeignPartsAreDeletedAndTheUploadRestarts) {
  ASSERT_TRUE(connected());
  const struct {
    // The source has 500000 bytes. The "equal" row is the hard one: the length fits, so only the
    // content can show that the part is foreign.
    const char* name;
    qint64 partSize;  // of a part holding another file's bytes
  } rows[] = {{"longer", 900000}, {"shorter", 300000}, {"equal", 500000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString name = QString::fromUtf8(row.name) + ".bin";
    const QByteArray source = pattern(500000, 3);
    writeLocal(root + "/." + name + ".wendrake-upload.part", pattern(row.partSize, 99));
    const std::size_t before = files->requestsOfType("FileWrite").size();
    const auto out = upload(name, source);
    ASSERT_TRUE(out && out->ok());
    // Starting at 0 shows that the part was given up and not continued.
    EXPECT_EQ(files->requestsOfType("FileWrite")[before].offset, 0);
    EXPECT_EQ(readLocal(root + "/" + name), source) << "no stale tail";
  }
  EXPECT_EQ(listing(root), (QStringList{"equal.bin", "longer.bin", "shorter.bin"}));

  // The part of an interrupted upload of this very file is resumed.
  const QByteArray source = pattern(700000, 4);
  // A true prefix of the source, unlike the parts above, so the upload goes on at 400000 and sends
  // only the rest.
  writeLocal(root + "/.same.bin.wendrake-upload.part", source.left(400000));
  const std::size_t before = files->requestsOfType("FileWrite").size();
  ASSERT_TRUE(upload("same.bin", source)->ok());
  EXPECT_EQ(files->requestsOfType("FileWrite")[before].offset, 400000);
  EXPECT_EQ(readLocal(root + "/same.bin"), source);
}

// Bytes another writer put into the part while it was sent: every write was
// answered in full, but the part is longer than the file. It is not renamed onto
// the target; the next attempt sees the wrong length, starts again, and lands the
// source itself.
TEST_F(UploadResumableTest, APartOfTheWrongSizeIsNeverRenamedOntoTheTarget) {
  ASSERT_TRUE(connected());
  const QByteArray source = pattern(300000, 6);
  const QString target = root + "/grown.bin";
  const QString part = uploadTempPath(target);
  // The first source, at its end, has a stranger write past the file's end.
  struct Tampering : ByteSource {
    std::shared_ptr<ByteSource> inner;
    std::function<void()> atEnd;
    // Passes on what the inner source gives. A successful result without a value marks the end of
    // the source.
    QCoro::Task<DaemonResult<std::optional<QByteArray>>> next() override {
      DaemonResult<std::optional<QByteArray>> r = co_await inner->next();
      // The hook runs after the last bytes were read but before the service learns that the source
      // has ended, so the part has grown by the time it is finished. The exchange empties atEnd
      // before the call, so the hook runs at most once.
      if (r.ok() && !r.value() && atEnd) std::exchange(atEnd, nullptr)();
      co_return r;
    }
  };
  const QString from = local + "/grown.bin";
  writeLocal(from, source);
  int opened = 0;
  const QString partOnDisk = root + "/.grown.bin.wendrake-upload.part";
  const auto out = runDriven(service->uploadResumable(
      target, {},
      [&](qint64 offset) -> std::shared_ptr<ByteSource> {
        auto s = std::make_shared<Tampering>();
        s->inner = ByteSource::fromLocalFile(from, offset, 64 * 1024);
        // Only the first source gets the hook; the second attempt reads the file undisturbed.
        if (++opened == 1) {
          s->atEnd = [&] {
            QFile f(partOnDisk);
            // WriteOnly alone would truncate the part; ReadWrite keeps what the upload has
            // written.
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // Writing 8 bytes from offset 300010 makes the part 300018 bytes long instead of
            // 300000.
            ASSERT_TRUE(f.seek(source.size() + 10));
            f.write("stranger");
          };
        }
        return s;
      },
      [] { return false; }, part, source.size()));
  ASSERT_TRUE(out && out->ok()) << (out ? out->error().message.toStdString() : "timed out");
  // One opening per attempt: the first ended with a part of the wrong length, the second landed
  // the file.
  EXPECT_EQ(opened, 2) << "the upload went again";
  EXPECT_EQ(readLocal(target), source);
  EXPECT_EQ(listing(root), QStringList{"grown.bin"});
}

TEST_F(UploadResumableTest, CancelInsideAnAttemptDeletesThePartDuringTheBackOffKeepsIt) {
  ASSERT_TRUE(connected());
  const QByteArray source = pattern(2 * 1024 * 1024, 5);
  // Inside: cancelled once the second chunk was written.
  const auto inside = upload("in.bin", source, [this] { return files->requestsOfType("FileWrite").size() >= 2; });
  ASSERT_TRUE(inside && !inside->ok());
  EXPECT_TRUE(inside->error().isCancelled());
  EXPECT_TRUE(listing(root).isEmpty());

  // During the back-off between attempts: the first chunk lands, every later write
  // fails with a transient error until the attempt gives up.
  int writes = 0;
  // Replaces the daemon's answer to FileWrite. The first request is still served from the real
  // files, so there is a part of one chunk to keep.
  daemon.on("FileWrite", [&](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
    if (++writes == 1) {
      reply(*files->serve(m.map).answer);
      return;
    }
    // The error carries the id of its request, so the client can match it to the write that is
    // waiting.
    reply(Json{{"type", "FileError"}, {"op", "write"}, {"message", "Input/output error (os error 5)"},
               {"request_id", m.map.value("request_id", Json(0))}});
  });
  bool cancel = false;
  const QString from = local + "/back.bin";
  writeLocal(from, source);
  auto out = start(service->uploadResumable(
      root + "/back.bin", {}, [from](qint64 offset) { return ByteSource::fromLocalFile(from, offset); },
      [&] { return cancel; }, uploadTempPath(root + "/back.bin"), source.size()));
  // One write that landed plus every try of the second chunk; after that the attempt has given up.
  ASSERT_TRUE(drive([&] { return writes >= 1 + kFileOpAttempts; }));
  settle();
  // A new attempt would have to look at the part again, so an unchanged count of FileStat shows
  // that none began.
  const std::size_t stats = files->requestsOfType("FileStat").size();
  // A short step that stays within the back-off, so the cancel arrives between two attempts.
  clock.advance(Millis(100));
  cancel = true;
  ASSERT_TRUE(drive([&] { return out->has_value(); }));
  EXPECT_TRUE((*out)->error().isCancelled());
  EXPECT_EQ(files->requestsOfType("FileStat").size(), stats) << "no second attempt";
  EXPECT_EQ(listing(root), QStringList{".back.bin.wendrake-upload.part"});
  // Just the first chunk of 64 KiB, kept for a later upload.
  EXPECT_EQ(QFileInfo(root + "/.back.bin.wendrake-upload.part").size(), 65536);
}

TEST_F(UploadResumableTest, AnEmptySourceCreatesThePartAndRenamesIt) {
  ASSERT_TRUE(connected());
  const auto out = upload("empty.txt", {});
  ASSERT_TRUE(out && out->ok());
  EXPECT_EQ(listing(root), QStringList{"empty.txt"});
  EXPECT_EQ(QFileInfo(root + "/empty.txt").size(), 0);
  const auto writes = files->requestsOfType("FileWrite");
  // Even with nothing to send, one write of length 0 is needed: it creates the part that is then
  // renamed.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].length, 0);
}

TEST_F(UploadResumableTest, DownloadsResumeAfterADropAndRestartWhenTheFileWasReplaced) {
  ASSERT_TRUE(connected());
  const QByteArray remote = pattern(8 * 1024 * 1024, 6);
  writeLocal(root + "/eight.bin", remote);
  const QString to = local + "/eight.bin";
  // The link drops after 1 MiB of 8. The single call below has to reconnect and finish by itself.
  files->faults().dropAfterReadBytes = 1024 * 1024;
  const auto resumed = runDriven(service->downloadResume(root + "/eight.bin", to, {}, [] { return false; }));
  ASSERT_TRUE(resumed && resumed->ok()) << (resumed ? resumed->error().message.toStdString() : "timed out");
  EXPECT_EQ(sha(to), sha(root + "/eight.bin"));

  // Dropped again, then replaced before the next attempt: the new file, whole.
  QFile::remove(to);
  files->faults().dropAfterReadBytes = 1024 * 1024;
  const auto broken = runDriven(service->downloadResume(root + "/eight.bin", to, {}, [] { return false; }));
  // Whether this download succeeds is left open; the test only needs it to end.
  ASSERT_TRUE(broken.has_value());
  // The new file is as long as the old one, so its size does not reveal that it was replaced.
  writeLocal(root + "/eight.bin", pattern(8 * 1024 * 1024, 7));
  // Either way the next download finds local bytes of the old file and has to drop them, not
  // append to them.
  if (broken->ok()) writeLocal(to, remote.left(2 * 1024 * 1024));  // the retry finished it: make a partial
  const auto restarted = runDriven(service->downloadResume(root + "/eight.bin", to, {}, [] { return false; }));
  ASSERT_TRUE(restarted && restarted->ok());
  EXPECT_EQ(sha(to), sha(root + "/eight.bin"));
}

TEST(UploadPathsTest, HelpersAndChunkSizes) {
  const struct {
    const char* target;
    const char* part;
  } parts[] = {{"/tmp/x/a.png", "/tmp/x/.a.png.wendrake-upload.part"},
               {"/a.png", "/.a.png.wendrake-upload.part"},
               {"a.png", ".a.png.wendrake-upload.part"}};
  // The part lies in the target's own folder under a hidden name, so finishing is a rename within
  // one folder.
  for (const auto& row : parts) EXPECT_EQ(uploadTempPath(row.target), row.part);

  // The root gets no second slash, and an empty folder gives no path at all.
  EXPECT_EQ(joinRemotePath("/", "n"), "/n");
  EXPECT_EQ(joinRemotePath("/srv/", "n"), "/srv//n");
  EXPECT_EQ(joinRemotePath("", "n"), std::nullopt);

  const qint64 now = 1'800'000'000'000;
  // A part exactly at the age limit is kept and one a second older may go. A name without the full
  // suffix, or a part whose time is unknown, is kept as well.
  EXPECT_FALSE(isReapableUploadPart(".a.wendrake-upload.part", now - kUploadPartMaxAgeMs, now));
  EXPECT_TRUE(isReapableUploadPart(".a.wendrake-upload.part", now - kUploadPartMaxAgeMs - 1000, now));
  EXPECT_FALSE(isReapableUploadPart(".a.part", now - kUploadPartMaxAgeMs - 1000, now));
  EXPECT_FALSE(isReapableUploadPart(".a.wendrake-upload.part", std::nullopt, now));

  // A fast chunk at most doubles the size, up to 524288, and a slow one never takes it below
  // 65536. In the sixth row 65536 bytes in 2000 ms make 32768 a second, and the result, 131072, is
  // four seconds of that; the last row, at 16384 a second, gives 65536 in the same way. With zero
  // bytes or zero time there is no rate, and the size stays.
  const struct {
    qint64 current, bytes, ms, next;
  } sizes[] = {{65536, 65536, 100, 131072},   {65536, 65536, 5000, 65536}, {524288, 524288, 100, 524288},
               {131072, 0, 50, 131072},       {131072, 100, 0, 131072},    {524288, 65536, 2000, 131072},
               {262144, 262144, 16000, 65536}};
  for (const auto& row : sizes)
    EXPECT_EQ(nextUploadChunkSize(row.current, row.bytes, row.ms), row.next) << row.current << " " << row.bytes << " " << row.ms;
}

class UploadChunkMeterTest : public ::testing::Test {
 protected:
  // The order of the members matters: the meter's callbacks write to lines and windows, so these
  // and the clock must be built before it and destroyed after it.
  FakeClock clock;
  std::vector<std::pair<QString, Json>> lines;
  std::vector<std::pair<qint64, qint64>> windows;
  UploadChunkMeter meter{[this](qint64 b, qint64 ms) { windows.emplace_back(b, ms); }, "/p", QString("direct"),
                         QString("c1"), [this](const QString&, const QString& m, const Json& ctx) { lines.emplace_back(m, ctx); }};
  QStringList messages() const {
    QStringList out;
    for (const auto& l : lines) out << l.first;
    return out;
  }
};

TEST_F(UploadChunkMeterTest, WindowsRetriesAndStalls) {
  meter.start();
  for (int i = 0; i < 8; ++i) {
    // The clock moves before each chunk is recorded, so the chunks end at 10, 20 and so on up to
    // 80 ms. The eighth closes the window.
    clock.advance(Millis(10));
    meter.recordChunk(65536, 65536, 10, i * 65536);
  }
  ASSERT_EQ(messages(), QStringList{"chunk_window"});
  const Json& w = lines[0].second;
  EXPECT_EQ(w["chunks"], 8);
  EXPECT_EQ(w["from_offset"], 0);
  EXPECT_EQ(w["to_offset"], 8 * 65536);
  EXPECT_EQ(w["p50_ms"], 10);
  EXPECT_EQ(w["route"], "direct");
  EXPECT_EQ(w["conn_id"], "c1");
  ASSERT_EQ(windows.size(), 1u);
  // The time runs from the end of the first chunk at 10 ms to the end of the eighth at 80 ms,
  // hence 70.
  EXPECT_EQ(windows[0], std::make_pair(qint64(8 * 65536), qint64(70)));  // from the first chunk's end

  // A slow chunk more than 3 s into the window flushes at once.
  clock.advance(Millis(10));
  // Opens a new window, since the eighth chunk closed the last one.
  meter.recordChunk(65536, 131072, 10, 8 * 65536);
  clock.advance(Millis(3500));
  // A retry is reported at once with its own line and also counted in the open window, so its line
  // comes before the window's.
  meter.recordRetry(1, "daemon fileWrite timeout", 9 * 65536);
  meter.recordChunk(65536, 131072, 3500, 9 * 65536);
  EXPECT_EQ(messages(), (QStringList{"chunk_window", "chunk_retry", "chunk_window"}));
  EXPECT_EQ(lines[2].second["retries"], 1);
  EXPECT_EQ(lines[2].second["max_ms"], 3500);

  // 25 s without a chunk: "stalled" at the 2 s ticks past 10 s and 20 s, no more.
  lines.clear();
  // Moves in steps of one second, so that the ticks every 2 s come due one after another and not
  // in a single jump.
  for (int i = 0; i < 25; ++i) clock.advance(Millis(1000));
  ASSERT_EQ(messages(), (QStringList{"stalled", "stalled"}));
  // A stall is noticed at the first tick after its threshold, so the reported wait can be up to 2
  // s longer than 10 s or 20 s.
  EXPECT_GE(lines[0].second["waited_ms"].get<qint64>(), 10000);
  EXPECT_LT(lines[0].second["waited_ms"].get<qint64>(), 12000);
  EXPECT_GE(lines[1].second["waited_ms"].get<qint64>(), 20000);
  EXPECT_LT(lines[1].second["waited_ms"].get<qint64>(), 22000);
  // The last chunk already flushed its window, so disposing adds no further line.
  meter.dispose();
  EXPECT_EQ(messages().size(), 2) << "nothing left to flush";
}

}  // namespace
}  // namespace wendrake
