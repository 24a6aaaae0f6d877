// The upload sheet's run against the test daemon's real files and faults, on the
// fake clock: free names, dropped sockets, a full disk and its retry, a cancel from
// the journal, a destination that is a file, a slow peer's progress pacing, names
// that would mean something to a shell or to a path, and a seeded schedule of
// batches, faults and cancels checked after every run. The sheet's callbacks are
// recorded; every row compares SHA-256 of each local file and its remote copy.
#include <random>

#include <QDir>
#include <QFile>

#include "app/services/files/upload_paths.h"
#include "app/services/uploads/upload_run.h"
#include "runtime/async/spawn.h"
#include "runtime/platform/app_folders.h"
#include "tests/app/services/files/file_service_fixture.h"

namespace wendrake {
namespace {

using testing::start;

// What the sheet told its opener, in order.
struct RecordedSheet {
  QStringList events;  // "sending", "queued:<why>", "blocked:<why>", "confirmed", ...
  // One entry per paste call, so a test can tell one paste of three paths from three pastes of
  // one.
  QList<QStringList> pasted;
  QStringList messages;
  // Each report is stamped with the fake clock's monotonic time, which the pacing test uses to
  // measure the gaps between reports.
  std::vector<std::pair<Millis, UploadSheetProgress>> progress;
  int settled = 0;
  int detached = 0;
  // Set by a test to play the journal's cancel. The run learns of it only when it asks through
  // `isCancelled`.
  bool cancelRequested = false;
  QList<UploadSheetCompletedFile> uploaded;

  // Matches by prefix, so "blocked:" counts every blocked event whatever its reason.
  int count(const QString& prefix) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); }));
  }
  // Keeps the events that end a batch and drops the rest. A run that stops with "queued:"
  // therefore has no outcome here, and retries of one run add to the same list.
  QStringList outcomes() const {
    QStringList out;
    for (const QString& e : events)
      if (e == "confirmed" || e == "cancelled" || e.startsWith("blocked:") || e.startsWith("failed:")) out << e;
    return out;
  }
};

// Every recording callback holds its own reference to the record, so a run can still report after
// the fixture has moved on to a new record. The clock is held as a plain pointer and must outlive
// the run.
UploadSheetArgs recordingArgs(const std::shared_ptr<RecordedSheet>& r, const Clock* clock) {
  UploadSheetArgs a;
  a.connectionId = "c1";
  a.paneKey = "c1:main:%1";
  // The captured record lives in the closure, not in the coroutine's frame. The body never
  // suspends, so it needs the closure only during the call; a `co_await` added before the last use
  // of `r` would need a local copy first.
  a.pastePaths = [r](QStringList paths) -> QCoro::Task<bool> {
    r->pasted << paths;
    co_return true;
  };
  // Returns the same id that `startRun` gives a retried operation, so both ways lead to "op-1".
  a.createOperation = [r](std::optional<QString>, QList<UploadSheetSeedFile>) {
    r->events << "created";
    return QStringLiteral("op-1");
  };
  a.sending = [r](const QString&) { r->events << "sending"; };
  a.queued = [r](const QString&, const QString& why) { r->events << "queued:" + why; };
  a.blocked = [r](const QString&, const QString& why) { r->events << "blocked:" + why; };
  a.uploadedFiles = [r](const QString&, const QList<UploadSheetCompletedFile>& files) { r->uploaded = files; };
  a.progress = [r, clock](const QString&, const UploadSheetProgress& p) { r->progress.emplace_back(clock->monotonic(), p); };
  a.confirmed = [r](const QString&) { r->events << "confirmed"; };
  a.failed = [r](const QString&, const QString& why) { r->events << "failed:" + why; };
  a.cancelled = [r](const QString&) { r->events << "cancelled"; };
  a.isCancelled = [r](const QString&) { return r->cancelRequested; };
  a.hasWaitingInputs = [](const QString&) { return false; };
  a.dependentInputs = [r](const QString&, const QStringList& paths) { r->events << "paths:" + paths.join('|'); };
  a.message = [r](const QString& text) { r->messages << text; };
  a.detached = [r] { ++r->detached; };
  a.settled = [r] { ++r->settled; };
  return a;
}

// Holds one run and its record at a time. `startRun` replaces both, so anything a test wants from
// an earlier run must be read before the next one starts.
class UploadRunTest : public testing::FileServiceFixture {
 protected:
  void SetUp() override {
    FileServiceFixture::SetUp();
    // Must be set before `connected()` below. The test of a connection that never comes turns it
    // off again.
    reconnectForReal = true;
    // Lies inside the outbox root that `startRun` hands to the run, as a numbered operation folder
    // would.
    outbox = AppFolders::applicationSupport() + "/upload-outbox/1";
    QDir().mkpath(outbox);
    ASSERT_TRUE(connected());
  }
  void TearDown() override {
    // The run goes first: it was given the base fixture's service, and its progress callback reads
    // the base fixture's clock.
    run.reset();
    FileServiceFixture::TearDown();
  }

  // Files staged in the outbox, as a retried operation or a pasted image hands them in.
  QList<UploadSheetSeedFile> stage(const std::vector<std::pair<QString, qint64>>& files) {
    QList<UploadSheetSeedFile> seeds;
    // Starts from zero on each call, so staging the same batch again gives the same paths and the
    // same bytes.
    int salt = 0;
    for (const auto& [name, size] : files) {
      // The slash is replaced only in the local file name. "../escape.txt" is staged as
      // "0-.._escape.txt", while its seed keeps the raw name for the run to deal with.
      const QString path = outbox + "/" + QString::number(salt) + "-" + QString(name).replace('/', '_');
      // The path uses the number before the increment and the pattern the number after it: the
      // first file is "0-a.bin" with salt 1, the second "1-b.bin" with salt 2. Checks therefore
      // hash file i with salt i + 1.
      writeLocal(path, pattern(size, ++salt));
      seeds << UploadSheetSeedFile{name, size, path};
    }
    return seeds;
  }

  // A run over the seeds into `destination`, on a sheet that is shown; `withOperation`
  // as a retried journal operation.
  void startRun(const QList<UploadSheetSeedFile>& seeds, const QString& destination, bool withOperation = true) {
    // A fresh record for each run. The callbacks of an earlier run keep writing to the old one, so
    // late reports cannot mix into this run's events.
    rec = std::make_shared<RecordedSheet>();
    UploadSheetArgs a = recordingArgs(rec, &clock);
    a.initialFiles = seeds;
    a.destination = destination;
    if (withOperation) a.operationId = "op-1";
    UploadRunDeps deps;
    deps.files = service;
    deps.outboxRoot = AppFolders::applicationSupport() + "/upload-outbox";
    run = UploadRun::create(std::move(a), std::move(deps));
    // The second callback is the run asking its sheet to close. It answers with `viewClosed()` as
    // a real sheet would, going through `run`, so `run` has to be assigned and the view attached
    // before `init()` starts.
    run->attachView([this] { ++repaints; }, [this] { closedByRun = true; run->viewClosed(); }, nullptr);
    start(run->init());
  }
  // Also true for a run that is not yet marked as running, so right after `startRun` use
  // `startedAndEnded` instead.
  bool runEnded() { return drive([&] { return run && !run->state().running; }); }
  bool startedAndEnded() {
    // The result is dropped on purpose of the flow: a run that was over before the first look
    // never shows as running, and `runEnded` then decides.
    drive([&] { return run->state().running; }, Millis(2000));
    return runEnded();
  }
  QStringList remoteListing() const { return listing(root); }
  // Hashes the generated bytes instead of the staged file, which may already be deleted when the
  // remote copy is checked.
  static QByteArray patternSha(qint64 size, int salt) {
    return QCryptographicHash::hash(pattern(size, salt), QCryptographicHash::Sha256).toHex();
  }
  QStringList partFiles() const {
    QStringList parts;
    for (const QString& n : listing(root))
      if (n.endsWith(".wendrake-upload.part")) parts << n;
    return parts;
  }

  QString outbox;
  std::shared_ptr<RecordedSheet> rec;
  std::shared_ptr<UploadRun> run;
  int repaints = 0;
  bool closedByRun = false;
};

// The test daemon's home is its root, so summaries of uploads there say "~".
TEST_F(UploadRunTest, ATakenNameLandsUnderTheNextFreeOneAndItsPathIsPasted) {
  writeLocal(root + "/notes.txt", "old");
  writeLocal(root + "/notes-1.txt", "older");
  const QList<UploadSheetSeedFile> seeds = stage({{"notes.txt", 4096}});
  // Taken before the run, because the staged file is gone once the upload is confirmed.
  const QByteArray sourceSha = sha(seeds[0].path);
  startRun(seeds, root);
  ASSERT_TRUE(startedAndEnded());
  EXPECT_EQ(rec->outcomes(), QStringList{"confirmed"});
  EXPECT_EQ(sha(root + "/notes-2.txt"), sourceSha);
  EXPECT_EQ(readLocal(root + "/notes.txt"), "old");
  // The terminal gets the path the file landed under, not the name that was picked: with
  // "notes.txt" and "notes-1.txt" taken, that is "notes-2.txt".
  EXPECT_EQ(rec->pasted, QList<QStringList>{{root + "/notes-2.txt"}});
  EXPECT_EQ(rec->messages, QStringList{"1/1 files uploaded to ~"});
  EXPECT_TRUE(partFiles().isEmpty());
  EXPECT_FALSE(QFile::exists(seeds[0].path)) << "the outbox copy is deleted once it arrived";
  EXPECT_TRUE(closedByRun);
  EXPECT_EQ(rec->detached, 0) << "a sheet the run closes itself has not detached";
  EXPECT_EQ(rec->settled, 1);
}

// One row per fault in the middle of a three-file batch.
TEST_F(UploadRunTest, FaultsInTheSecondFileOfThree) {
  struct Row {
    const char* name;
    // Without an operation there is no journal entry to block, so a failure ends in a summary
    // message instead of a "blocked:" outcome.
    bool withOperation;
    std::function<void(peers::DaemonFileFaults&, qint64 fileSize)> fault;
    QStringList outcomes;
    QStringList arrived;  // names expected on the machine
    // "@" stands for the test root and is expanded just before the comparison, here and in the
    // messages.
    QList<QStringList> pasted;
    QStringList messages;
    // Whether the staged copy of b.bin, the file the fault hits, is still there after the run.
    bool outboxKept;
  };
  // 716800 bytes. The drop comes at 716800 + 358400 = 1075200 bytes and the disk is full at 716800
  // + 238933 = 955733, so a.bin passes whole and both faults fall inside b.bin.
  const qint64 size = 700 * 1024;
  const std::vector<Row> rows = {
      {"socket dropped", true, [](peers::DaemonFileFaults& f, qint64 s) { f.dropAfterWriteBytes = s + s / 2; },
       {"confirmed"}, {"a.bin", "b.bin", "c.bin"}, {{"@/a.bin", "@/b.bin", "@/c.bin"}},
       {"3/3 files uploaded to ~"}, false},
      {"disk full", true, [](peers::DaemonFileFaults& f, qint64 s) { f.diskBudget = s + s / 3; },
       {"blocked:Upload blocked at b.bin: No space left on device (os error 28)"}, {"a.bin"}, {}, {}, true},
      {"disk full without an operation", false, [](peers::DaemonFileFaults& f, qint64 s) { f.diskBudget = s + s / 3; },
       {}, {"a.bin"}, {{"@/a.bin"}}, {"1/3 files uploaded (2 failed)"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Leftovers of the row before would push this row's files to names like "a-1.bin" and spoil
    // the expected lists.
    for (const QString& n : listing(root)) QFile::remove(root + "/" + n);
    files->setFaults({});
    const QList<UploadSheetSeedFile> seeds = stage({{"a.bin", size}, {"b.bin", size}, {"c.bin", size}});
    row.fault(files->faults(), size);
    startRun(seeds, root, row.withOperation);
    ASSERT_TRUE(startedAndEnded());
    auto expand = [&](QString s) { return s.replace("@", root); };
    EXPECT_EQ(rec->outcomes(), row.outcomes);
    // Part files are left out of this list; that none remains is checked at the end of the row,
    // after a blocked batch has been retried.
    QStringList arrived;
    for (const QString& n : remoteListing())
      if (!n.endsWith(".part")) arrived << n;
    EXPECT_EQ(arrived, row.arrived);
    for (const QString& n : row.arrived) {
      // The first letter gives the index and so the salt: "c.bin" is 2, staged with salt 3.
      const int i = n.front().unicode() - 'a';
      EXPECT_EQ(sha(root + "/" + n), patternSha(size, i + 1)) << n.toStdString();
    }
    QList<QStringList> pasted;
    for (const QStringList& p : row.pasted) {
      QStringList one;
      for (const QString& s : p) one << expand(s);
      pasted << one;
    }
    EXPECT_EQ(rec->pasted, pasted);
    QStringList messages;
    for (const QString& m : row.messages) messages << expand(m);
    EXPECT_EQ(rec->messages, messages);
    // A blocked operation keeps the copy because the retry reads it again. Without an operation
    // the copy goes even though b.bin failed.
    EXPECT_EQ(QFile::exists(seeds[1].path), row.outboxKept);
    if (row.outboxKept) {
      // The open sheet keeps its connection for "Retry", which finishes the batch.
      EXPECT_EQ(rec->settled, 0);
      EXPECT_EQ(run->state().notice,
                "Upload blocked at b.bin: No space left on device (os error 28). Your file selection is still here.");
      // The limit has to go before the retry, or b.bin would meet the full disk again.
      files->faults().diskBudget.reset();
      run->retry();
      ASSERT_TRUE(runEnded());
      EXPECT_EQ(rec->outcomes().last(), "confirmed");
      for (const char* n : {"a.bin", "b.bin", "c.bin"}) {
        const int i = n[0] - 'a';
        EXPECT_EQ(sha(root + "/" + n), patternSha(size, i + 1));
      }
      // The blocked run pasted nothing, so the whole batch arrives in one paste. a.bin keeps its
      // path from the first run; sending it again would have landed it as "a-1.bin".
      EXPECT_EQ(rec->pasted, (QList<QStringList>{{root + "/a.bin", root + "/b.bin", root + "/c.bin"}}));
    }
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(',').toStdString();
    EXPECT_EQ(rec->settled, 1) << "settled once the sheet has closed";
    if (QString(row.name) == "socket dropped") {
      // The broken link was reported while the write went on by itself, and the
      // report went once bytes moved again.
      const auto retried = std::find_if(rec->progress.begin(), rec->progress.end(),
                                        [](const auto& p) { return p.second.retrying.has_value(); });
      // Fatal on purpose, since the next lines dereference the iterator.
      ASSERT_NE(retried, rec->progress.end());
      EXPECT_TRUE(retried->second.retrying->startsWith("Connection lost at ")) << retried->second.retrying->toStdString();
      EXPECT_EQ(retried->second.activeFileName, "b.bin");
      EXPECT_FALSE(rec->progress.back().second.retrying.has_value());
      EXPECT_FALSE(run->state().retrying.has_value());
    }
    // Released before the next row rewrites the same outbox files.
    run.reset();
  }
}

TEST_F(UploadRunTest, ACancelFromTheJournalDuringTheSecondFileKeepsTheFirst) {
  const qint64 size = 600 * 1024;
  const QList<UploadSheetSeedFile> seeds = stage({{"a.bin", size}, {"b.bin", size}, {"c.bin", size}});
  // Each answer takes 50 ms of the clock, which spreads the upload out enough for the test to
  // catch b.bin half sent.
  files->faults().answerDelay = Millis(50);
  startRun(seeds, root);
  // The size is checked before entry 1 is read, as the statuses may not be filled yet.
  ASSERT_TRUE(drive([&] {
    return run->state().statuses.size() == 3 && run->state().statuses[1].sentBytes > 0;
  }));
  rec->cancelRequested = true;
  ASSERT_TRUE(runEnded());
  EXPECT_EQ(rec->outcomes(), QStringList{"cancelled"});
  EXPECT_EQ(remoteListing(), QStringList{"a.bin"}) << "the second file's part is deleted";
  EXPECT_EQ(sha(root + "/a.bin"), patternSha(size, 1));
  // Cancelling does not drop what has arrived: a.bin is still pasted.
  EXPECT_EQ(rec->pasted, QList<QStringList>{{root + "/a.bin"}});
  EXPECT_EQ(rec->messages, QStringList{"Upload cancelled: 1/3 files uploaded"});
}

TEST_F(UploadRunTest, ADestinationThatIsAFileSendsTheSheetBackToTheBrowser) {
  writeLocal(root + "/target", "x");
  startRun(stage({{"a.bin", 100}}), root + "/target");
  ASSERT_TRUE(startedAndEnded());
  const QString refusal = root + "/target is a file, not a folder.";
  // The refusal is reported as queued, once and with no other queued reason, and the sheet shows
  // the same text as its error.
  EXPECT_EQ(rec->events.filter("queued:"), QStringList{"queued:" + refusal});
  EXPECT_EQ(run->state().phase, UploadPhase::browse);
  EXPECT_EQ(run->state().error, refusal);
  EXPECT_TRUE(rec->pasted.isEmpty());
  EXPECT_EQ(rec->settled, 0) << "the open sheet keeps its connection";
  // The run left the sheet open, so the test closes it by hand; only then does it settle.
  run->viewClosed();
  EXPECT_EQ(rec->settled, 1);
}

TEST_F(UploadRunTest, ASlowPeersProgressReachesTheJournalAtMostEveryQuarterSecondOrQuarterMebibyte) {
  const qint64 size = 20 * 1024 * 1024;
  files->faults().answerDelay = Millis(100);
  const QList<UploadSheetSeedFile> seeds = stage({{"big.bin", size}});
  startRun(seeds, root);
  ASSERT_TRUE(startedAndEnded());
  EXPECT_EQ(rec->outcomes(), QStringList{"confirmed"});
  EXPECT_EQ(sha(root + "/big.bin"), patternSha(size, 1));
  // Between the first and the last report of the file, each report follows the one
  // before by 250 ms or by 256 KiB.
  std::vector<std::pair<Millis, qint64>> during;
  // The reports at zero and at the full size are left out, since the pacing rule is checked only
  // between them.
  for (const auto& [at, p] : rec->progress)
    if (p.uploadedBytes > 0 && p.uploadedBytes < size) during.emplace_back(at, p.uploadedBytes);
  // Without enough reports the loop below would compare little or nothing and still pass.
  ASSERT_GT(during.size(), 5u);
  for (std::size_t i = 1; i < during.size(); ++i) {
    // Either gap is enough. Two reports 200 ms apart pass only if at least 262144 bytes were sent
    // between them.
    const bool paced = during[i].first - during[i - 1].first >= Millis(250) ||
                       during[i].second - during[i - 1].second >= 262144;
    EXPECT_TRUE(paced) << "report " << i << " at " << during[i].first.count() << " ms, " << during[i].second;
  }
  // 20971520 / 65536 = 320, so the count has to stay below 320 reports.
  EXPECT_LT(during.size(), static_cast<std::size_t>(size / 65536)) << "not one report per chunk";
}

TEST_F(UploadRunTest, NamesThatMeanSomethingToAShellOrAPathStayPlainNames) {
  struct Row {
    QString picked;
    QString lands;
  };
  // The slash and the line break become "-", while the semicolon, the "$(" and the spaces stay as
  // they are.
  const std::vector<Row> rows = {
      {"a;rm -rf x.txt", "a;rm -rf x.txt"},
      {"$(touch pwned).txt", "$(touch pwned).txt"},
      {"../escape.txt", "..-escape.txt"},
      {"line\nbreak.txt", "line-break.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picked.toStdString());
    const QList<UploadSheetSeedFile> seeds = stage({{row.picked, 64}});
    startRun(seeds, root);
    ASSERT_TRUE(startedAndEnded());
    EXPECT_EQ(rec->outcomes(), QStringList{"confirmed"});
    EXPECT_TRUE(QFile::exists(root + "/" + row.lands));
    EXPECT_EQ(rec->pasted, QList<QStringList>{{root + "/" + row.lands}});
  }
  // Where "../escape.txt" would land if it were joined to the root unchanged.
  EXPECT_FALSE(QFile::exists(QFileInfo(root).absolutePath() + "/escape.txt"));
  EXPECT_FALSE(QFile::exists(root + "/x.txt"));
  // "." and ".." are no names at all: the file fails, nothing is written above.
  startRun(stage({{"..", 10}}), root, false);
  ASSERT_TRUE(startedAndEnded());
  EXPECT_TRUE(rec->pasted.isEmpty());
  EXPECT_EQ(rec->messages, QStringList{"0/1 files uploaded (1 failed)"});
}

TEST_F(UploadRunTest, AConnectionThatNeverComesQueuesAndACancelWhileWaitingDeletesTheCopies) {
  disconnect();
  // Turned off before the run starts, so the link that was just dropped does not come back while
  // the run waits.
  reconnectForReal = false;
  const QList<UploadSheetSeedFile> seeds = stage({{"a.bin", 100}, {"b.bin", 100}});
  startRun(seeds, root);
  ASSERT_TRUE(startedAndEnded());
  // Two queued events: one when the wait begins and one when the run gives up. Neither is an
  // outcome, so the batch stays open for a retry.
  EXPECT_EQ(rec->events.filter("queued:"),
            (QStringList{"queued:Waiting for daemon upload channel",
                         "queued:Daemon upload channel unavailable; retry from upload sheet"}));
  EXPECT_EQ(run->state().notice, "Daemon upload channel is still unavailable. Your file selection is still here.");
  EXPECT_TRUE(QFile::exists(seeds[0].path));
  // Retry, then a cancel from the journal while it waits.
  run->retry();
  // The cancel has to fall inside the wait, so the test first sees the run waiting.
  ASSERT_TRUE(drive([&] { return run->state().waitingForChannel; }));
  rec->cancelRequested = true;
  ASSERT_TRUE(runEnded());
  EXPECT_EQ(rec->outcomes(), QStringList{"cancelled"});
  EXPECT_EQ(rec->messages, QStringList{"Upload cancelled: 0/2 files uploaded"});
  // Giving up on the channel kept the copies for a retry; a cancel deletes them, though nothing
  // was sent.
  EXPECT_FALSE(QFile::exists(seeds[0].path));
  EXPECT_FALSE(QFile::exists(seeds[1].path));
}

TEST_F(UploadRunTest, ClosingTheSheetDuringARunDetachesTheBatchWhichFinishes) {
  const qint64 size = 600 * 1024;
  files->faults().answerDelay = Millis(50);
  const QList<UploadSheetSeedFile> seeds = stage({{"a.bin", size}, {"b.bin", size}});
  startRun(seeds, root);
  // Waits for the first bytes of a.bin, so that the close falls in the middle of the run.
  ASSERT_TRUE(drive([&] { return run->state().running && !run->state().statuses.empty() &&
                                 run->state().statuses[0].sentBytes > 0; }));
  // Called directly, as when the user closes the sheet, not through the run's own close callback.
  // That is why this one counts as detached.
  run->viewClosed();
  EXPECT_EQ(rec->detached, 1);
  // The batch still needs its connection, so settling waits until the run has ended.
  EXPECT_EQ(rec->settled, 0);
  ASSERT_TRUE(runEnded());
  EXPECT_EQ(rec->outcomes(), QStringList{"confirmed"});
  EXPECT_EQ(rec->messages, QStringList{"2/2 files uploaded to ~"});
  EXPECT_EQ(rec->settled, 1);
}

// Seeded schedules: batches of a few files with a random fault (a drop, a full disk,
// a transient or permanent error, a cancel part way), then a retry while it ended
// blocked. After every run: each done file is on the machine byte for byte under
// the path reported for it, the done files form the front of the batch, there is
// exactly one outcome, the journal's last count matches the done files, and no part
// file stays after a confirmed batch.
TEST_F(UploadRunTest, SeededSchedulesOfBatchesFaultsAndCancels) {
  const int seeds = 10;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The generator yields the same numbers for a seed on every platform, and the plain remainders
    // below keep it so. The order of the draws is part of the schedule: a new draw in between
    // changes everything after it.
    std::mt19937 rng(seed);
    for (const QString& n : listing(root)) QFile::remove(root + "/" + n);
    files->setFaults({});
    const int count = 1 + static_cast<int>(rng() % 3);
    std::vector<std::pair<QString, qint64>> batch;
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
      // From 0 to 409599 bytes, so an empty file is possible.
      const qint64 size = static_cast<qint64>(rng() % (400 * 1024));
      batch.emplace_back(QString(QChar('a' + i)) + (rng() % 2 ? ".bin" : ""), size);
      total += size;
    }
    // In about half the schedules the first name is taken, so the checks below go by the reported
    // path and not by the picked name.
    if (rng() % 2) writeLocal(root + "/" + batch[0].first, "taken");
    const int fault = static_cast<int>(rng() % 5);
    // A position from 0 to total - 1. The test for zero avoids a remainder by zero when all files
    // are empty.
    const qint64 at = total > 0 ? static_cast<qint64>(rng() % static_cast<quint64>(total)) : 0;
    switch (fault) {
      case 0: files->faults().dropAfterWriteBytes = at; break;
      // "taken" is 5 bytes long. The budget can exceed the batch itself: with a total of 1000 and
      // `at` 997 it is 1002, so this case need not end blocked.
      case 1: files->faults().diskBudget = at + 5; break;
      case 2: files->faults().failNext["FileWrite"] = 5; break;   // EIO: retried
      case 3: files->faults().failNext["FileWrite"] = 13; break;  // EACCES: permanent
      default: break;
    }
    const QList<UploadSheetSeedFile> seedsOf = stage(batch);
    startRun(seedsOf, root);
    if (fault == 4) {
      ASSERT_TRUE(drive([&] { return run->state().running; }, Millis(2000)));
      // For 1, 2 and 3 files the wait ends at index 1, 2 and 2, or earlier if the run stops. The
      // run may be over before the cancel is seen, so the checks accept a confirmed batch here
      // too.
      drive([&] { return run->state().nextIndex >= count / 2 + 1 || !run->state().running; }, Millis(60000));
      rec->cancelRequested = true;
    }
    // The first run and up to two retries of the same run; all of them write to one record.
    for (int attempt = 0; attempt < 3; ++attempt) {
      // If the cancel case has already seen its run end, the wait for a start simply times out and
      // the ended run is checked.
      ASSERT_TRUE(startedAndEnded()) << "seed " << seed;
      const UploadSheetState& s = run->state();
      // The invariant after each run.
      bool frontDone = true;
      QStringList donePaths;
      for (int i = 0; i < count; ++i) {
        const UploadFileStatus& st = s.statuses[i];
        if (st.done) {
          EXPECT_TRUE(frontDone) << "seed " << seed << ": file " << i << " done after an unfinished one";
          ASSERT_TRUE(st.remotePath.has_value());
          donePaths << *st.remotePath;
          EXPECT_EQ(sha(*st.remotePath), patternSha(batch[i].second, i + 1))
              << "seed " << seed << ": " << st.remotePath->toStdString();
        } else {
          frontDone = false;
        }
      }
      EXPECT_EQ(s.remotePaths, donePaths) << "seed " << seed;
      // As the done files form the front, their number is also the index of the next file to send.
      EXPECT_EQ(s.nextIndex, donePaths.size()) << "seed " << seed;
      const QStringList outcomes = rec->outcomes();
      // Fatal, because `last()` below needs a non-empty list.
      ASSERT_FALSE(outcomes.isEmpty()) << "seed " << seed << ": " << rec->events.join(", ").toStdString();
      if (!rec->progress.empty()) {
        EXPECT_EQ(rec->progress.back().second.uploadedCount, donePaths.size()) << "seed " << seed;
      }
      if (outcomes.last() == "confirmed") {
        EXPECT_EQ(donePaths.size(), count);
        EXPECT_TRUE(partFiles().isEmpty()) << "seed " << seed << ": " << partFiles().join(',').toStdString();
        break;
      }
      // A cancelled or failed batch is final; only a blocked one is retried.
      if (!outcomes.last().startsWith("blocked:")) break;
      files->setFaults({});
      run->retry();
    }
    const QStringList outcomes = rec->outcomes();
    // Blocked runs count one each, and a final outcome of another kind adds one. "blocked,
    // confirmed" gives 1 + 1 = 2; a lone "blocked" gives 1 + 0.
    EXPECT_EQ(outcomes.size(), rec->count("blocked:") + (outcomes.last().startsWith("blocked:") ? 0 : 1))
        << "seed " << seed << ": one outcome per run, " << rec->events.join(", ").toStdString();
    // A confirmed run may have closed its sheet already; closing it again must not settle it
    // twice.
    run->viewClosed();
    EXPECT_EQ(rec->settled, 1) << "seed " << seed;
    run.reset();
  }
}

}  // namespace
}  // namespace wendrake
