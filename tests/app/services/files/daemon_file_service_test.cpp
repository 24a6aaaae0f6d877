// The retry policy on the fake clock, and the whole-file and stream operations of
// the file service against the test daemon's real files.
#include "tests/app/services/files/file_service_fixture.h"

#include "app/services/files/byte_source.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

class DaemonFileServiceTest : public testing::FileServiceFixture {
 protected:
  // Every "FileStat" is answered with this daemon error text.
  void failStatsWith(const QString& message) {
    daemon.on("FileStat", [message](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
      reply(Json{{"type", "FileError"}, {"op", "stat"}, {"message", message.toStdString()},
                 {"request_id", m.map.value("request_id", Json(0))}});
    });
  }
  std::vector<qint64> statTimes() const {
    std::vector<qint64> out;
    for (const peers::DaemonMessage& m : sent("FileStat")) out.push_back(m.receivedAt.count());
    return out;
  }
};

TEST_F(DaemonFileServiceTest, RetryTable) {
  ASSERT_TRUE(connected());
  struct Row {
    const char* message;
    int tries;
  };
  const Row rows[] = {
      {"Permission denied (os error 13)", 1},
      {"No such file or directory (os error 2)", 5},
      {"No space left on device (os error 28)", 1},
      {"Resource temporarily unavailable (os error 11)", 5},
      {"something odd", 5},
  };
  std::size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    failStatsWith(row.message);
    const auto out = runDriven(service->stat(root + "/x"));
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(out->ok());
    EXPECT_EQ(out->error().message, QStringLiteral("file-stat failed: ") + row.message);
    const std::vector<qint64> times = statTimes();
    ASSERT_EQ(times.size() - seen, static_cast<std::size_t>(row.tries));
    for (int i = 1; i < row.tries; ++i) {
      const qint64 gap = times[seen + i] - times[seen + i - 1];
      const qint64 base = 300LL << (i - 1);
      EXPECT_GE(gap, base) << "gap " << i;
      EXPECT_LE(gap, base + base / 4 + 100) << "gap " << i;  // jitter, plus the 100 ms slices of the drive
    }
    seen = times.size();
  }
  EXPECT_EQ(reconnects, 0) << "an authenticated link is never waited for";
}

TEST_F(DaemonFileServiceTest, AConnectionThatStaysDownFailsAfterEightSecondsWithoutARequest) {
  const Millis began = clock.monotonic();
  const auto out = runDriven(service->stat(root + "/x"));
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(out->ok());
  EXPECT_EQ(out->error().kind, DaemonError::Kind::timeout);
  EXPECT_GE(clock.monotonic() - began, Millis(8000));
  EXPECT_LE(clock.monotonic() - began, Millis(8200));
  EXPECT_EQ(reconnects, 1);
  EXPECT_TRUE(sent("FileStat").empty());
}

// A reconnect that answers false while the link came up meanwhile: the state is
// looked at again after subscribing, so no 8 s wait.
TEST_F(DaemonFileServiceTest, AClientThatCameUpDuringTheReconnectIsNotWaitedFor) {
  auto svc = std::make_shared<DaemonFileService>(shared, [this]() -> QCoro::Task<bool> {
    ++reconnects;
    const bool up = connected();
    EXPECT_TRUE(up);
    co_return false;
  });
  writeLocal(root + "/a.txt", "abc");
  const Millis began = clock.monotonic();
  const auto out = runDriven(svc->stat(root + "/a.txt"));
  ASSERT_TRUE(out && out->ok());
  EXPECT_EQ(out->value().size, 3);
  EXPECT_LT(clock.monotonic() - began, Millis(500));
  EXPECT_EQ(reconnects, 1);
}

TEST_F(DaemonFileServiceTest, CancelDuringTheBackOffEndsWithinASlice) {
  ASSERT_TRUE(connected());
  failStatsWith("No such file or directory (os error 2)");
  bool cancel = false;
  auto out = start(service->readRange(root + "/x", 0, 10, [&] { return cancel; }));
  daemon.on("FileRead", [](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
    reply(Json{{"type", "FileError"}, {"op", "read"}, {"message", "No such file or directory (os error 2)"},
               {"request_id", m.map.value("request_id", Json(0))}});
  });
  ASSERT_TRUE(drive([&] { return sent("FileRead").size() >= 1; }));
  settle();
  clock.advance(Millis(150));
  cancel = true;
  const Millis at = clock.monotonic();
  ASSERT_TRUE(drive([&] { return out->has_value(); }));
  EXPECT_LE(clock.monotonic() - at, Millis(100));
  EXPECT_TRUE((*out)->error().isCancelled());
  EXPECT_EQ((*out)->error().message, "file operation cancelled");
}

TEST_F(DaemonFileServiceTest, ReadAllHonoursItsCapExactly) {
  ASSERT_TRUE(connected());
  const QByteArray bytes = pattern(600000);
  writeLocal(root + "/big.bin", bytes);
  std::vector<std::pair<qint64, qint64>> progress;
  const auto whole = runDriven(service->readAll(root + "/big.bin", bytes.size(), [&](qint64 d, qint64 t) {
    progress.emplace_back(d, t);
  }));
  ASSERT_TRUE(whole && whole->ok());
  EXPECT_EQ(whole->value(), bytes);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.back(), std::make_pair(qint64(600000), qint64(600000)));
  const auto over = runDriven(service->readAll(root + "/big.bin", bytes.size() - 1));
  ASSERT_TRUE(over && !over->ok());
  EXPECT_EQ(over->error().message, "file is too large to read here");
}

// A whole-file read (what previews show) holds exactly the size the daemon reports:
// reads that end short fail and say how far they got instead of passing a part for
// the file, and a daemon whose reads never end is read up to the size only.
TEST_F(DaemonFileServiceTest, AWholeReadHoldsExactlyTheReportedSize) {
  ASSERT_TRUE(connected());
  static constexpr qint64 kKiB = 1024;
  struct Row {
    const char* name;
    qint64 size;
    std::function<void()> fault;
    const char* error;  // none: the read gives the file's bytes
  };
  const std::vector<Row> rows = {
      {"whole", 600 * kKiB, [] {}, nullptr},
      {"reads cut at 256 KiB", 600 * kKiB, [this] { files->faults().readsEndAt = 256 * kKiB; },
       "file read incomplete: received 262144 of 614400 bytes"},
      {"reads cut at nothing", 5, [this] { files->faults().readsEndAt = 0; }, "file read incomplete: received 0 of 5 bytes"},
      {"reads that never end", 600 * kKiB + 7, [this] { files->faults().endlessReads = true; }, nullptr},
      {"empty", 0, [] {}, nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    files = &daemon.serveFilesFrom(root);
    const QString remote = root + QString("/w%1.bin").arg(++n);
    const QByteArray bytes = pattern(row.size, n);
    writeLocal(remote, bytes);
    row.fault();
    const auto out = runDriven(service->readAll(remote, 4 * row.size + 1024 * kKiB));
    ASSERT_TRUE(out.has_value());
    for (const auto& read : files->requestsOfType("FileRead"))
      if (read.offset > 0) {
        EXPECT_LE(read.offset + read.length, row.size) << "a read past the reported size";
      }
    if (row.error) {
      ASSERT_FALSE(out->ok());
      EXPECT_EQ(out->error().message, row.error);
    } else {
      ASSERT_TRUE(out->ok()) << out->error().message.toStdString();
      EXPECT_EQ(out->value(), bytes);
    }
  }
}

TEST_F(DaemonFileServiceTest, EmptyWritesSendOneZeroLengthWriteAtZero) {
  ASSERT_TRUE(connected());
  std::vector<std::pair<qint64, qint64>> progress;
  ASSERT_TRUE(runDriven(service->writeAll(root + "/e1", {}, [&](qint64 d, qint64 t) { progress.emplace_back(d, t); }))->ok());
  ASSERT_TRUE(runDriven(service->writeStream(root + "/e2", ByteSource::fromChunks({}), {}, {}, 0))->ok());
  ASSERT_TRUE(runDriven(service->writeStream(root + "/e3", ByteSource::fromChunks({{}, {}}), {}, {}, 0))->ok());
  const auto writes = files->requestsOfType("FileWrite");
  ASSERT_EQ(writes.size(), 3u);
  for (const auto& w : writes) {
    EXPECT_EQ(w.offset, 0);
    EXPECT_EQ(w.length, 0);
  }
  EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{0, 0}}));
  EXPECT_TRUE(QFileInfo::exists(root + "/e1") && QFileInfo::exists(root + "/e3"));
}

TEST_F(DaemonFileServiceTest, StreamSlicesNeverSpanElementsAndAtomicWritesLeaveNoTemporaryFile) {
  ASSERT_TRUE(connected());
  const QByteArray a = pattern(100000, 1);
  const QByteArray b = pattern(30000, 2);
  ASSERT_TRUE(runDriven(service->writeStreamAtomic(root + "/out.bin", ByteSource::fromChunks({a, b}), {},
                                                   root + "/.out.bin.tmp", a.size() + b.size()))
                  ->ok());
  EXPECT_EQ(readLocal(root + "/out.bin"), a + b);
  std::vector<qint64> lengths;
  for (const auto& w : files->requestsOfType("FileWrite")) lengths.push_back(w.length);
  EXPECT_EQ(lengths, (std::vector<qint64>{65536, 100000 - 65536, 30000}));

  // Cancelled once the stream is written, before the rename.
  bool cancel = false;
  const auto cancelled = runDriven(service->writeStreamAtomic(
      root + "/late.bin", ByteSource::fromChunks({a}), [&](qint64 done, qint64 total) { cancel = done == total; },
      root + "/.late.bin.tmp", a.size(), [&] { return cancel; }));
  ASSERT_TRUE(cancelled && !cancelled->ok());
  EXPECT_TRUE(cancelled->error().isCancelled());
  EXPECT_EQ(listing(root), (QStringList{"out.bin"}));
}

TEST_F(DaemonFileServiceTest, DownloadResumeContinuesAndRestartsAReplacedFile) {
  ASSERT_TRUE(connected());
  const QByteArray remote = pattern(700000, 3);
  writeLocal(root + "/r.bin", remote);
  const QString local = testing::freshFolder("download-local") + "/sub/r.bin";
  writeLocal(local, remote.left(300000));
  ASSERT_TRUE(runDriven(service->downloadResume(root + "/r.bin", local, {}, [] { return false; }))->ok());
  EXPECT_EQ(readLocal(local), remote);
  const auto firstRead = files->requestsOfType("FileRead");
  EXPECT_EQ(firstRead.back().offset, 300000 + 262144) << "continued at the partial's length";

  // Exactly as long: nothing more is read past the probe and the head and tail checks.
  const std::size_t before = files->requestsOfType("FileRead").size();
  std::pair<qint64, qint64> last;
  ASSERT_TRUE(runDriven(service->downloadResume(root + "/r.bin", local, [&](qint64 d, qint64 t) { last = {d, t}; },
                                                [] { return false; }))
                  ->ok());
  EXPECT_EQ(last, std::make_pair(qint64(700000), qint64(700000)));
  EXPECT_EQ(files->requestsOfType("FileRead").size() - before, 3u);

  // The remote file replaced by another of the same or greater length: restart.
  const QByteArray replaced = pattern(900000, 4);
  writeLocal(root + "/r.bin", replaced);
  writeLocal(local, remote.left(400000));
  ASSERT_TRUE(runDriven(service->downloadResume(root + "/r.bin", local, {}, [] { return false; }))->ok());
  EXPECT_EQ(sha(local), sha(root + "/r.bin"));

  // A local file longer than the remote one restarts from 0.
  writeLocal(local, pattern(1000000, 5));
  ASSERT_TRUE(runDriven(service->downloadResume(root + "/r.bin", local, {}, [] { return false; }))->ok());
  EXPECT_EQ(readLocal(local), replaced);
}

// A download is done only with exactly the size the daemon reports: reads that end
// short fail and say how far they got, a daemon whose reads never end is read up to
// the size and no further, and a partial whose head no longer matches starts again.
TEST_F(DaemonFileServiceTest, ADownloadIsDoneOnlyWhenItHoldsTheReportedSize) {
  ASSERT_TRUE(connected());
  static constexpr qint64 kMiB = 1024 * 1024;
  struct Row {
    const char* name;
    qint64 size;
    std::function<void()> fault;
    qint64 partial;  // bytes of the remote file already in the local file
    bool headChanged;  // the remote file's first bytes differ from the partial's
    const char* error;  // none: the local file ends equal to the remote one
    qint64 localAfter;
  };
  const std::vector<Row> rows = {
      {"whole", 3 * kMiB, [] {}, 0, false, nullptr, 3 * kMiB},
      {"reads cut at 1 MiB", 3 * kMiB, [this] { files->faults().readsEndAt = kMiB; }, 0, false,
       "download incomplete: received 1048576 of 3145728 bytes", kMiB},
      {"reads cut at 1 MiB, resumed from 512 KiB", 3 * kMiB, [this] { files->faults().readsEndAt = kMiB; }, kMiB / 2,
       false, "download incomplete: received 1048576 of 3145728 bytes", kMiB},
      {"reads that never end", 3 * kMiB + 5, [this] { files->faults().endlessReads = true; }, 0, false, nullptr,
       3 * kMiB + 5},
      {"a resumed file whose head was rewritten", 2 * kMiB, [] {}, kMiB, true, nullptr, 2 * kMiB},
      {"empty", 0, [] {}, 0, false, nullptr, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    files = &daemon.serveFilesFrom(root);
    const QString remote = root + QString("/d%1.bin").arg(++n);
    const QByteArray bytes = pattern(row.size, n);
    writeLocal(remote, bytes);
    const QString local = testing::freshFolder("download-table") + "/d.bin";
    if (row.partial > 0) {
      QByteArray prefix = bytes.left(row.partial);
      if (row.headChanged) prefix[0] = static_cast<char>(prefix[0] ^ 0x5a);
      writeLocal(local, prefix);
    }
    row.fault();
    std::pair<qint64, qint64> last{-1, -1};
    const auto out = runDriven(service->downloadResume(remote, local, [&](qint64 d, qint64 t) { last = {d, t}; },
                                                       [] { return false; }));
    ASSERT_TRUE(out.has_value());
    // Only the first read, before any size is known, may ask past it.
    for (const auto& read : files->requestsOfType("FileRead"))
      if (read.offset > 0) {
        EXPECT_LE(read.offset + read.length, row.size) << "a read past the reported size";
      }
    EXPECT_EQ(QFileInfo(local).size(), row.localAfter);
    if (row.error) {
      ASSERT_FALSE(out->ok());
      EXPECT_EQ(out->error().message, row.error);
      EXPECT_FALSE(out->error().isCancelled());
      EXPECT_EQ(last.second, row.size);
    } else {
      ASSERT_TRUE(out->ok()) << out->error().message.toStdString();
      EXPECT_EQ(readLocal(local), bytes);
      EXPECT_EQ(last, std::make_pair(row.size, row.size));
    }
  }
}

TEST_F(DaemonFileServiceTest, PaneCurrentPathIsTrimmedAndPermanentErrorsNameTheirNumbers) {
  const struct {
    const char* text;
    bool permanent;
  } rows[] = {{"os error 1", true},   {"x (os error 13) y", true}, {"os error 20", true},  {"os error 21", true},
              {"os error 22", true},  {"os error 28", true},       {"os error 30", true},  {"os error 36", true},
              {"os error 122", true}, {"os error 2", false},       {"os error 130", false}, {"OS ERROR 13", false},
              {"os error 2 then os error 13", false}, {"", false}};
  for (const auto& row : rows) EXPECT_EQ(isPermanentFileError(QString::fromUtf8(row.text)), row.permanent) << row.text;

  ASSERT_TRUE(connected());
  daemon.scriptReply("TmuxCommand", Json{{"type", "CommandResult"}, {"ok", true}, {"output", " \n/home/u/src \n\n"}});
  const auto path = runDriven(service->paneCurrentPath("%1"));
  ASSERT_TRUE(path && path->ok());
  EXPECT_EQ(path->value(), "/home/u/src");
}

}  // namespace
}  // namespace wendrake
