// The download queue against the test daemon's real files on the fake clock: two at
// a time, a dropped link and its Retry, a remote file replaced before the retry, a
// slow peer, cancel, two same-named tasks started together, a restart during a
// download, the stored queue's bounds, and a seeded schedule of enqueues, cancels,
// retries, removals, clears, faults and restarts with the queue's invariants checked
// after every step. Every finished row compares SHA-256 of the local and remote file.
#include <random>

#include <QDir>
#include <QFile>

#include "tests/app/screens/files/download_fixture.h"

namespace wendrake {
namespace {

using testing::kMiB;
using DownloadQueueTest = testing::DownloadFixture;

TEST_F(DownloadQueueTest, ThreeFilesInOneCallRunTwoAtATimeOnConnectionsOfTheirOwn) {
  makeQueue();
  files->faults().bytesPerSecond = 4 * kMiB;
  const QString a = remote("a.bin", kMiB, 1), b = remote("b.bin", kMiB, 2), c = remote("c.bin", kMiB, 3);
  EXPECT_EQ(queue->enqueueFiles("c1", {{"a.bin", a, kMiB}, {"b.bin", b, kMiB}, {"c.bin", c, kMiB}}), 3);
  EXPECT_EQ(downloading(), 2);
  EXPECT_EQ(task(idOf(c)).state, DownloadTaskState::queued);
  ASSERT_TRUE(drive([&] { return task(idOf(c)).state != DownloadTaskState::queued; }));
  EXPECT_TRUE(task(idOf(a)).state == DownloadTaskState::completed || task(idOf(b)).state == DownloadTaskState::completed)
      << "the third starts only once one has ended";
  ASSERT_TRUE(settled());
  for (const QString& r : {a, b, c}) {
    const DownloadTask& t = task(idOf(r));
    ASSERT_EQ(t.state, DownloadTaskState::completed) << t.error.value_or("").toStdString();
    EXPECT_EQ(t.progress, 1.0);
    EXPECT_EQ(sha(*t.localPath), sha(r));
  }
  EXPECT_EQ(localNames(), (QStringList{"a.bin", "b.bin", "c.bin"})) << "no partial file is left";
  EXPECT_EQ(handles.size(), 3u);
  for (const auto& h : handles) EXPECT_TRUE(h->disposed());
}

TEST_F(DownloadQueueTest, TransferFaultsAndWhatRetryMakesOfThem) {
  struct Row {
    const char* name;
    std::function<void(const QString& remotePath)> beforeRetry;
    bool restartsFromZero;
  };
  const qint64 size = 8 * kMiB;
  const std::vector<Row> rows = {
      {"link dropped at 1 MiB, daemon unreachable", [](const QString&) {}, false},
      {"remote file replaced before the retry", [this](const QString& r) { writeLocal(r, pattern(8 * kMiB, 99)); }, true},
  };
  makeQueue();
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh file server: the drop counts the bytes it ever sent.
    files = &daemon.serveFilesFrom(root);
    ++n;
    const QString r = remote(QString("big-%1.bin").arg(n), size, n);
    files->faults().dropAfterReadBytes = kMiB;
    // The first connect succeeds; once the link drops the daemon cannot be reached.
    const int before = connects;
    bool armed = false;
    queue->enqueueFiles("c1", {{QFileInfo(r).fileName(), r, size}});
    const QString id = idOf(r);
    ASSERT_TRUE(drive([&] {
      if (!armed && connects > before) {
        armed = true;
        refuseConnects = true;
      }
      return task(id).state == DownloadTaskState::failed;
    }));
    const DownloadTask failed = task(id);
    EXPECT_FALSE(failed.error.value_or("").isEmpty());
    EXPECT_NE(failed.error, "Cancelled");
    ASSERT_TRUE(failed.partialPath.has_value());
    EXPECT_TRUE(QFile::exists(*failed.partialPath)) << "the partial file stays for a retry";
    EXPECT_EQ(QFileInfo(*failed.partialPath).size(), failed.receivedBytes);
    EXPECT_GE(failed.receivedBytes, kMiB / 2);
    EXPECT_FALSE(failed.localPath.has_value());

    refuseConnects = false;
    row.beforeRetry(r);
    files->faults().dropAfterReadBytes.reset();
    const std::size_t readsBefore = files->requestsOfType("FileRead").size();
    queue->retry(id);
    ASSERT_TRUE(settled());
    const DownloadTask& done = task(id);
    ASSERT_EQ(done.state, DownloadTaskState::completed) << done.error.value_or("").toStdString();
    EXPECT_EQ(sha(*done.localPath), sha(r));
    EXPECT_EQ(done.partialPath, failed.partialPath) << "the retry writes the same partial";
    EXPECT_FALSE(QFile::exists(*failed.partialPath));
    // The data reads of the retry begin where the partial ended, or at 0 for a new file.
    qint64 firstData = -1;
    const auto reads = files->requestsOfType("FileRead");
    for (std::size_t i = readsBefore; i < reads.size(); ++i) {
      if (reads[i].length == kFileReadChunk) {
        firstData = reads[i].offset;
        break;
      }
    }
    EXPECT_EQ(firstData, row.restartsFromZero ? 0 : failed.receivedBytes);
  }
}

// A daemon whose reads end at 1 MiB of a 3 MiB file while still giving its whole
// size: the task fails and says so, nothing lies under the file's name, and a retry
// against the whole file finishes it from the partial.
TEST_F(DownloadQueueTest, ADownloadCutShortFailsAndLeavesNothingUnderItsName) {
  makeQueue();
  const QString r = remote("cut.bin", 3 * kMiB, 7);
  files->faults().readsEndAt = kMiB;
  queue->enqueueFiles("c1", {{"cut.bin", r, 3 * kMiB}});
  const QString id = idOf(r);
  ASSERT_TRUE(settled());
  const DownloadTask failed = task(id);
  EXPECT_EQ(failed.state, DownloadTaskState::failed);
  EXPECT_EQ(failed.error, "download incomplete: received 1048576 of 3145728 bytes");
  EXPECT_FALSE(failed.localPath.has_value());
  EXPECT_EQ(failed.receivedBytes, kMiB);
  EXPECT_EQ(localNames(), QStringList{".cut.bin.part"}) << "no file under the final name";
  ASSERT_TRUE(stored().has_value());
  EXPECT_EQ(stored()->front().state, DownloadTaskState::failed);

  files->faults().readsEndAt.reset();
  queue->retry(id);
  ASSERT_TRUE(settled());
  ASSERT_EQ(task(id).state, DownloadTaskState::completed) << task(id).error.value_or("").toStdString();
  EXPECT_EQ(sha(*task(id).localPath), sha(r));
  EXPECT_EQ(localNames(), QStringList{"cut.bin"});
}

TEST_F(DownloadQueueTest, ASlowPeerFinishesAndACancelDeletesThePartial) {
  makeQueue();
  files->faults().bytesPerSecond = 2 * kMiB;
  const QString slow = remote("slow.log", 3 * kMiB, 5);
  const QString cut = remote("cut.log", 6 * kMiB, 6);
  queue->enqueueFiles("c1", {{"slow.log", slow, 3 * kMiB}, {"cut.log", cut, 6 * kMiB}});
  const QString cutId = idOf(cut);
  ASSERT_TRUE(drive([&] { return task(cutId).receivedBytes >= kMiB; }));
  EXPECT_GT(task(cutId).progress, 0.0);
  EXPECT_LT(task(cutId).progress, 1.0);
  const QString partial = *task(cutId).partialPath;
  queue->cancel(cutId);
  ASSERT_TRUE(settled());
  EXPECT_EQ(task(cutId).state, DownloadTaskState::failed);
  EXPECT_EQ(task(cutId).error, "Cancelled");
  EXPECT_FALSE(QFile::exists(partial));
  EXPECT_EQ(sha(*task(idOf(slow)).localPath), sha(slow));
  EXPECT_EQ(localNames(), QStringList{"slow.log"}) << "the cancelled task's claim is given back";
}

TEST_F(DownloadQueueTest, SameNamedTasksStartedTogetherClaimNamesOfTheirOwn) {
  makeQueue();
  writeLocal(folder + "/report.txt", "mine");
  writeLocal(folder + "/report-1.txt", "mine too");
  QDir().mkpath(root + "/x");
  QDir().mkpath(root + "/y");
  const QString x = remote("x/report.txt", 300 * 1024, 7);
  const QString y = remote("y/report.txt", 500 * 1024, 8);
  queue->enqueueFiles("c1", {{"report.txt", x, 0}, {"report.txt", y, 0}});
  ASSERT_TRUE(settled());
  EXPECT_EQ(*task(idOf(x)).localPath, folder + "/report-2.txt");
  EXPECT_EQ(*task(idOf(y)).localPath, folder + "/report-3.txt");
  EXPECT_EQ(sha(folder + "/report-2.txt"), sha(x));
  EXPECT_EQ(sha(folder + "/report-3.txt"), sha(y));
  EXPECT_EQ(readLocal(folder + "/report.txt"), "mine");
  EXPECT_EQ(readLocal(folder + "/report-1.txt"), "mine too");
}

TEST_F(DownloadQueueTest, AFileThatTakesTheClaimedNameMeanwhileIsNeverReplaced) {
  makeQueue();
  const QString r = remote("notes.md", 2 * kMiB, 9);
  files->faults().dropAfterReadBytes = kMiB / 2;
  bool armed = false;
  queue->enqueueFiles("c1", {{"notes.md", r, 0}});
  const QString id = idOf(r);
  ASSERT_TRUE(drive([&] {
    if (!armed && connects > 0) armed = refuseConnects = true;
    return task(id).state == DownloadTaskState::failed;
  }));
  // The user puts a file of their own under the name the task claimed.
  writeLocal(folder + "/notes.md", "the user's own notes");
  refuseConnects = false;
  files->faults().dropAfterReadBytes.reset();
  queue->retry(id);
  ASSERT_TRUE(settled());
  EXPECT_EQ(readLocal(folder + "/notes.md"), "the user's own notes");
  EXPECT_EQ(*task(id).localPath, folder + "/notes-1.md");
  EXPECT_EQ(sha(folder + "/notes-1.md"), sha(r));
}

TEST_F(DownloadQueueTest, ARestartDuringADownloadResumesIntoTheSamePartial) {
  makeQueue();
  const qint64 size = 4 * kMiB;
  const QString r = remote("big.iso", size, 10);
  files->faults().bytesPerSecond = 2 * kMiB;
  queue->enqueueFiles("c1", {{"big.iso", r, size}});
  const QString id = idOf(r);
  ASSERT_TRUE(drive([&] { return task(id).receivedBytes >= kMiB; }));
  // The application quits: nothing is written after the flush.
  files->faults().stallNext = "FileRead";
  const std::size_t asked = files->requestsOfType("FileRead").size();
  ASSERT_TRUE(drive([&] { return files->requestsOfType("FileRead").size() > asked; }));
  const qint64 received = task(id).receivedBytes;
  const QString partial = *task(id).partialPath;
  queue->flush();
  queue.reset();

  const std::size_t readsBefore = files->requestsOfType("FileRead").size();
  makeQueue();
  EXPECT_EQ(task(id).partialPath, partial);
  EXPECT_EQ(task(id).receivedBytes, received);
  ASSERT_TRUE(settled());
  ASSERT_EQ(task(id).state, DownloadTaskState::completed) << task(id).error.value_or("").toStdString();
  EXPECT_EQ(sha(*task(id).localPath), sha(r));
  qint64 firstData = -1;
  const auto reads = files->requestsOfType("FileRead");
  for (std::size_t i = readsBefore; i < reads.size(); ++i) {
    if (reads[i].length == kFileReadChunk) {
      firstData = reads[i].offset;
      break;
    }
  }
  EXPECT_EQ(firstData, received) << "resumed, not restarted";
}

TEST_F(DownloadQueueTest, APartialLongerThanItsRecordStartsAgain) {
  makeQueue();
  const QString r = remote("data.csv", 2 * kMiB, 11);
  files->faults().dropAfterReadBytes = kMiB;
  bool armed = false;
  queue->enqueueFiles("c1", {{"data.csv", r, 0}});
  const QString id = idOf(r);
  ASSERT_TRUE(drive([&] {
    if (!armed && connects > 0) armed = refuseConnects = true;
    return task(id).state == DownloadTaskState::failed;
  }));
  // Something else appended to the partial since its record was written.
  QFile f(*task(id).partialPath);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("garbage");
  f.close();
  refuseConnects = false;
  files->faults().dropAfterReadBytes.reset();
  queue->retry(id);
  ASSERT_TRUE(settled());
  EXPECT_EQ(sha(*task(id).localPath), sha(r));
}

TEST_F(DownloadQueueTest, TheStoredQueueHoldsTheHundredNewestAndDropsOldFinishedTasks) {
  makeQueue();
  QStringList ids;
  for (int i = 0; i < 150; ++i) {
    clock.advanceMicros(1);
    // No saved machine has this id: each task fails at once, which stores it too.
    queue->enqueueFiles("gone", {{QString("f%1").arg(i), QString("/srv/f%1").arg(i), 1}});
    ids << idOf(QString("/srv/f%1").arg(i));
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(task(ids[0]).error, "Connection not found: gone");
  std::optional<QList<DownloadTask>> kept = stored();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), kStoredDownloadTasks);
  EXPECT_EQ(kept->front().id, ids[149]) << "newest first";
  EXPECT_EQ(kept->back().id, ids[50]);

  // Eight days on, the finished tasks are no longer stored but stay in the list.
  clock.jumpWall(Millis(8LL * 24 * 3600 * 1000));
  queue->remove(ids[0]);
  EXPECT_EQ(queue->state().tasks.size(), 149);
  EXPECT_FALSE(prefs->contains(DownloadManagerNotifier::kStoreKey));
}

TEST_F(DownloadQueueTest, RestoringReadsWhatItCanAndLeavesAnUnreadableQueueAlone) {
  struct Row {
    const char* name;
    QByteArray stored;
    QStringList restored;  // ids, in order
    std::optional<DownloadTaskState> firstState;
  };
  const QByteArray good =
      R"({"id":"c1_/a_1","filename":"a","totalBytes":3,"state":"downloading","progress":0.5,"localPath":null,)"
      R"("partialPath":null,"receivedBytes":0,"error":"x","enqueuedAt":"2026-01-01T10:00:00.000","kind":"userFile",)"
      R"("fileSource":{"connectionId":"gone","remotePath":"/a"}})";
  const std::vector<Row> rows = {
      {"not an array", R"({"id":"x"})", {}, std::nullopt},
      {"an entry without its texts is skipped",
       "[" + good + R"(,{"id":7,"filename":"b","fileSource":{"connectionId":"c","remotePath":"/b"}}])",
       {"c1_/a_1"}, DownloadTaskState::failed},
      {"a wrongly typed optional gives up the whole queue", "[" + good + R"(,{"id":"b","filename":"b","localPath":5,)"
                                                                         R"("fileSource":{"connectionId":"c","remotePath":"/b"}}])",
       {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    queue.reset();
    ASSERT_TRUE(prefs->setString(DownloadManagerNotifier::kStoreKey, QString::fromUtf8(row.stored)).ok());
    makeQueue();
    ASSERT_TRUE(settled());
    QStringList got;
    for (const DownloadTask& t : tasks()) got << t.id;
    EXPECT_EQ(got, row.restored);
    if (row.firstState) {
      // Restored as queued with its error cleared, then run (and failed: no such machine).
      EXPECT_EQ(tasks().front().state, *row.firstState);
      EXPECT_EQ(tasks().front().error, "Connection not found: gone");
    } else {
      EXPECT_EQ(prefs->getString(DownloadManagerNotifier::kStoreKey), QString::fromUtf8(row.stored))
          << "left as it was until the next store";
    }
  }
}

// Random schedules of what can interleave in the queue. After every step: at most two
// transfers; no two tasks share a partial or a local file; a completed task's file is
// its source's bytes and its partial is gone; a cancelled task has no partial.
TEST_F(DownloadQueueTest, SeededSchedulesKeepTheQueueSound) {
  const std::vector<std::pair<QString, qint64>> sources = {
      {"a.txt", 200 * 1024}, {"b.log", 700 * 1024}, {"dup/a.txt", 300 * 1024}, {"c.bin", 1200 * 1024}};
  QDir().mkpath(root + "/dup");
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    queue.reset();
    QDir(folder).removeRecursively();
    (void)prefs->remove(DownloadManagerNotifier::kStoreKey);
    files->setFaults({});
    refuseConnects = false;
    QHash<QString, QByteArray> shaOf;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const QString p = remote(sources[i].first, sources[i].second, static_cast<int>(i) + 20);
      shaOf.insert(p, sha(p));
    }
    makeQueue();
    auto pick = [&]() -> QString {
      const QList<DownloadTask> all = tasks();
      if (all.isEmpty()) return {};
      return all[std::uniform_int_distribution<qsizetype>(0, all.size() - 1)(rng)].id;
    };
    auto check = [&](int step) {
      SCOPED_TRACE("step " + std::to_string(step));
      EXPECT_LE(downloading(), kMaxConcurrentDownloads);
      QSet<QString> partials, locals;
      for (const DownloadTask& t : tasks()) {
        if (t.partialPath) {
          EXPECT_FALSE(partials.contains(*t.partialPath)) << "shared partial " << t.partialPath->toStdString();
          partials.insert(*t.partialPath);
        }
        if (t.state == DownloadTaskState::completed) {
          ASSERT_TRUE(t.localPath.has_value());
          EXPECT_FALSE(locals.contains(*t.localPath));
          locals.insert(*t.localPath);
          EXPECT_EQ(sha(*t.localPath), shaOf.value(t.fileSource.remotePath)) << t.localPath->toStdString();
          if (t.partialPath) {
            EXPECT_FALSE(QFile::exists(*t.partialPath));
          }
        }
        if (t.state == DownloadTaskState::failed && t.error == "Cancelled" && t.partialPath) {
          EXPECT_FALSE(QFile::exists(*t.partialPath));
        }
      }
    };
    for (int step = 0; step < 24 && !HasFailure(); ++step) {
      const int op = std::uniform_int_distribution<int>(0, 9)(rng);
      if (op <= 2) {
        const auto& s = sources[std::uniform_int_distribution<std::size_t>(0, sources.size() - 1)(rng)];
        clock.advanceMicros(1);
        queue->enqueueFiles("c1", {{QFileInfo(s.first).fileName(), root + "/" + s.first, s.second}});
      } else if (op == 3) {
        queue->cancel(pick());
      } else if (op == 4) {
        refuseConnects = false;
        files->faults().dropAfterReadBytes.reset();
        queue->retry(pick());
      } else if (op == 5) {
        queue->remove(pick());
      } else if (op == 6) {
        queue->clearCompleted();
      } else if (op == 7) {
        // A dropped link with the daemon unreachable for a while.
        files->faults().dropAfterReadBytes = std::uniform_int_distribution<qint64>(64, 900)(rng) * 1024;
        refuseConnects = std::bernoulli_distribution(0.5)(rng);
      } else if (op == 8) {
        // A quit and a new start.
        files->faults().stallNext = "FileRead";
        settle();
        queue->flush();
        queue.reset();
        files->faults().stallNext.reset();
        makeQueue();
      } else {
        refuseConnects = false;
      }
      const int waits = std::uniform_int_distribution<int>(0, 6)(rng);
      for (int w = 0; w < waits; ++w) drive([] { return false; }, Millis(50));
      check(step);
    }
    refuseConnects = false;
    files->setFaults({});
    // A cancel that reached a running transfer fails it only when it ends, so retry
    // until nothing is left failed.
    for (int round = 0; round < 3; ++round) {
      for (const DownloadTask& t : tasks())
        if (t.state == DownloadTaskState::failed) queue->retry(t.id);
      ASSERT_TRUE(settled());
    }
    check(99);
    for (const DownloadTask& t : tasks()) EXPECT_EQ(t.state, DownloadTaskState::completed) << t.error.value_or("").toStdString();
    if (HasFailure()) {
      ADD_FAILURE() << "failing seed " << seed;
      return;
    }
  }
}

}  // namespace
}  // namespace wendrake
