// Drops against the test daemon's real files and the test hub's file-drop store, on
// the fake clock: free names, a full disk, a dropped socket, a file channel that
// never comes up, a cancel from the journal, a file changed under the drop, a share
// the set cannot take; and a seeded schedule of drops and faults checked after each.
// Every dropped file is compared by SHA-256 with its local source, and no temporary
// file may stay behind.
#include <random>

#include <QDir>
#include <QFile>
#include <QSet>

#include "app/providers/file_drop_provider.h"
#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/files/file_service_fixture.h"
#include "tests/peers/hub_file_drops.h"
#include "tests/peers/test_hub.h"

namespace wendrake {
namespace {

// The test hub files batches under this token, so the lookups of "acct-d" below must use the same
// text.
QCoro::Task<QString> dropToken() { co_return QStringLiteral("acct-d"); }

// Adds a hub, a journal and the drop service to the file service fixture. A test arranges faults
// and onProgress, calls drop(), and then compares three records of it: the daemon's files on disk,
// the journal's operation and the hub's batch. Here drops_ is the app's client of the hub, and
// drops is the hub's own store.
class FileDropExecutionTest : public testing::FileServiceFixture {
 protected:
  void SetUp() override {
    // Comes first, because the folders, the file service, the daemon's files and the connection
    // used below belong to the base fixture.
    FileServiceFixture::SetUp();
    reconnectForReal = true;
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    journal = std::make_unique<OperationJournalNotifier>(*prefs);
    // Read after listen(), and copied into the callback, because the address is known only once
    // the hub is listening.
    const QString hubUrl = hub.wsUrl();
    drops_ = std::make_unique<FileDropNotifier>(
        FileDropHubAccess{.hubUrl = [hubUrl] { return hubUrl; }, .accessToken = [] { return dropToken(); }});
    local = testing::freshFolder("drop-sources");
    FileDropExecutionDeps deps = fileDropFolders();
    deps.hub = drops_.get();
    deps.journal = journal.get();
    // Only notes which machine was asked for; the connection itself is made at the end of SetUp.
    deps.ensureSession = [this](QString machine) -> QCoro::Task<void> {
      sessions << machine;
      co_return;
    };
    // Asked for on each call instead of stored once, so the drop uses the service the fixture
    // holds at that moment.
    deps.fileService = [this] { return service; };
    deps.connectedRoute = [] { return std::optional<QString>(QStringLiteral("direct")); };
    execution = std::make_unique<FileDropExecutionService>(std::move(deps));
    // The place on the local disk behind the remote folder: the default base "~/drops" plus the
    // default set's slug "tax-receipts".
    destination = *files->resolve(QStringLiteral("~/drops/tax-receipts"));
    ASSERT_TRUE(connected());
  }
  void TearDown() override {
    // Reverse order of construction: the execution service holds plain pointers to the journal and
    // the hub client, and the journal refers to prefs.
    execution.reset();
    drops_.reset();
    journal.reset();
    FileServiceFixture::TearDown();
  }

  // A local file of `size` pattern bytes under its own folder, shared by path.
  SharedDropItem localFile(const QString& name, qint64 size) {
    // A folder per call lets two sources share a name: the first a.txt lies in folder 1, the
    // second in folder 2. The same number seeds the pattern, so their bytes differ and a mix-up
    // shows in the SHA-256.
    const QString folder = local + "/" + QString::number(++sources_);
    const QString path = folder + "/" + name;
    writeLocal(path, pattern(size, sources_));
    SharedDropItem item;
    item.localPath = path;
    item.displayName = name;
    item.sizeBytes = size;
    return item;
  }
  static SharedDropPayload payloadOf(std::vector<SharedDropItem> items) {
    SharedDropPayload p;
    p.payloadId = QStringLiteral("p-test");
    p.receivedAt = QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis());
    p.items = std::move(items);
    return p;
  }

  // Runs one drop to its end on the driven clock. Faults and onProgress must be set beforehand. A
  // drop that never ends fails the test and comes back as an error, so the caller still gets a
  // result to check.
  Result<FileDropExecutionResult, QString> drop(const SharedDropPayload& payload, FileDropSet set = FileDropSet::defaultTaxReceipts(),
                                                QString base = QStringLiteral("~/drops")) {
    progress.clear();
    // The ids already in the journal are gathered before the drop starts; lastDrop() then takes
    // the one that is not among them, even from inside a progress callback.
    earlierDrops_.clear();
    for (const UserOperation& op : journal->state().operations) {
      if (op.kind == UserOperationKind::fileDrop) earlierDrops_.insert(op.id);
    }
    auto out = runDriven(execution->dropPayload(QStringLiteral("m1"),
                                                [this](const FileDropExecutionProgress& p) {
                                                  // Recorded before the test's hook runs, so the list
                                                  // also holds the report on which the hook cancels or
                                                  // changes a file.
                                                  progress.push_back(p);
                                                  if (onProgress) onProgress(p);
                                                },
                                                payload, base, set.folderSlug, set));
    EXPECT_TRUE(out.has_value()) << "the drop never ended";
    return out ? std::move(*out) : Result<FileDropExecutionResult, QString>(fail(QStringLiteral("never ended")));
  }

  // The operation the latest drop() recorded, if it recorded one. Not simply the first
  // drop in the journal: the journal puts the newest first by update time, and on the
  // fake clock a drop can share its time with the one before, which then stays first.
  const UserOperation* lastDrop() const {
    // The result points into the journal's state, so ask again after the journal changes. It is
    // null before the operation is recorded and after a drop that recorded none.
    for (const UserOperation& op : journal->state().operations) {
      if (op.kind == UserOperationKind::fileDrop && !earlierDrops_.contains(op.id)) return &op;
    }
    return nullptr;
  }
  // The hub's items of the latest batch, as (status, error) per item.
  std::vector<std::pair<std::string, std::string>> hubItems() {
    std::vector<std::pair<std::string, std::string>> out;
    auto& batches = drops.account("acct-d").batches;
    // No batch gives an empty list, and a field the hub did not set reads as an empty string,
    // which is how a dropped item shows no error.
    if (batches.empty()) return out;
    for (const Json& item : batches.back()["items"]) out.emplace_back(item.value("status", ""), item.value("error", ""));
    return out;
  }
  QStringList temporaries() const {
    QStringList out;
    for (const QString& name : listing(destination))
      if (name.startsWith(".wendrake-drop-")) out << name;
    return out;
  }
  // Each remote path holds the bytes of its local source.
  void expectIdentical(const QStringList& remotePaths, const std::vector<SharedDropItem>& sources) {
    // Pairs by position, so the remote paths must be in the order of the sources, and every source
    // needs a localPath; a text item has none.
    ASSERT_EQ(remotePaths.size(), static_cast<qsizetype>(sources.size()));
    for (qsizetype i = 0; i < remotePaths.size(); ++i) {
      const std::optional<QString> path = files->resolve(remotePaths[i]);
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(sha(*path), sha(*sources[static_cast<std::size_t>(i)].localPath)) << remotePaths[i].toStdString();
    }
  }

  peers::TestHub hub;
  peers::HubFileDrops drops{hub};
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<OperationJournalNotifier> journal;
  std::unique_ptr<FileDropNotifier> drops_;
  std::unique_ptr<FileDropExecutionService> execution;
  QString local;
  QString destination;
  QStringList sessions;
  std::vector<FileDropExecutionProgress> progress;
  std::function<void(const FileDropExecutionProgress&)> onProgress;

 private:
  int sources_ = 0;
  QSet<QString> earlierDrops_;
};

TEST_F(FileDropExecutionTest, TwoSameNamesBesideAnExistingOneGetTheNextFreeNames) {
  // With a.txt taken, the first item becomes a-2.txt, and that name is then taken for the second,
  // which becomes a-3.txt. Checking only the names at the start would give both the same one.
  writeLocal(destination + "/a.txt", "already here");
  const std::vector<SharedDropItem> items{localFile("a.txt", 1000), localFile("a.txt", 70000)};
  const auto result = drop(payloadOf(items));
  ASSERT_TRUE(result.ok()) << result.error().toStdString();
  EXPECT_EQ(result.value().remotePaths,
            (QStringList{"~/drops/tax-receipts/a-2.txt", "~/drops/tax-receipts/a-3.txt"}));
  expectIdentical(result.value().remotePaths, items);
  EXPECT_EQ(readLocal(destination + "/a.txt"), "already here");
  EXPECT_TRUE(temporaries().isEmpty());
  // One session request for the whole drop, not one per item.
  EXPECT_EQ(sessions, QStringList{"m1"});
  ASSERT_NE(lastDrop(), nullptr);
  EXPECT_EQ(lastDrop()->status, UserOperationStatus::confirmed);
  EXPECT_EQ(lastDrop()->payload["droppedItems"].size(), 2u);
  EXPECT_EQ(hubItems(), (std::vector<std::pair<std::string, std::string>>{{"dropped", ""}, {"dropped", ""}}));
  // The hub's record of the second item carries the hash of its own source, not that of the first
  // file with the same name.
  EXPECT_EQ(drops.account("acct-d").batches.back()["items"][1]["contentHash"],
            sha(*items[1].localPath).toStdString());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().message, "Dropped 2 items");
  EXPECT_EQ(progress.back().fraction(), 1.0);
}

TEST_F(FileDropExecutionTest, FaultsEndTheDropAsTheJournalAndHubExpect) {
  // One row per fault. The same three files of 30000, 200000 and 5000 bytes are dropped each time,
  // and the numbers in arrange() count on those sizes and that order.
  struct Case {
    const char* what;
    std::function<void(const std::vector<SharedDropItem>&)> arrange;
    bool ok;
    QString error;  // exact, or the ending when it starts with "…"
    UserOperationStatus journalStatus;
    size_t droppedInPayload;
    std::vector<std::string> hubStatuses;
    // "same" means the text of the drop's own error, for the row where only its ending is known
    // beforehand.
    std::string hubError;  // of every failed item
  };
  const Case cases[] = {
      {"the second write hits the disk budget",
       [this](const std::vector<SharedDropItem>&) {
         peers::DaemonFileFaults faults;
         // one.bin takes 30000 and leaves 20000 for two.bin, which needs 200000. So one item is
         // dropped, the second fails, and the third is marked failed with it. Error 28 is Linux's
         // "no space left on device".
         faults.diskBudget = 30000 + 20000;
         files->setFaults(faults);
       },
       false, "…(os error 28)", UserOperationStatus::failed, 1, {"dropped", "failed", "failed"}, "same"},
      {"the socket drops during the second item",
       [this](const std::vector<SharedDropItem>&) {
         peers::DaemonFileFaults faults;
         // 130000 bytes take in all of one.bin and half of two.bin, so the cut falls inside the
         // second file. The connection may come back here, and the drop must then finish with
         // every byte right.
         faults.dropAfterWriteBytes = 30000 + 100000;
         files->setFaults(faults);
       },
       true, {}, UserOperationStatus::confirmed, 3, {"dropped", "dropped", "dropped"}, ""},
      {"the file channel never comes up",
       [this](const std::vector<SharedDropItem>&) {
         // The connection is cut and kept from returning, so nothing can be written and all three
         // items fail with the same text.
         disconnect();
         reconnectForReal = false;
       },
       false, "Bad state: File channel unavailable for selected machine", UserOperationStatus::failed, 0,
       {"failed", "failed", "failed"}, "Bad state: File channel unavailable for selected machine"},
      {"cancelled in the journal during the second",
       [this](const std::vector<SharedDropItem>&) {
         onProgress = [this](const FileDropExecutionProgress& p) {
           // One item complete and bytes of the next already sent means the cancel lands in the
           // middle of two.bin. The check of lastDrop() covers reports that come before the
           // operation is recorded.
           if (p.completedItems == 1 && p.itemBytesSent > 0 && lastDrop()) journal->cancel(lastDrop()->id);
         };
       },
       false, "Cancelled", UserOperationStatus::cancelled, 1, {"dropped", "failed", "failed"}, "Cancelled"},
      {"the first file changes between preparation and write",
       [this](const std::vector<SharedDropItem>& items) {
         const QString path = *items[0].localPath;
         onProgress = [this, path](const FileDropExecutionProgress& p) {
           // A "Dropping" report with no byte total yet marks the gap between preparing the file
           // and writing it. The replacement has the same 30000 bytes in length but another
           // pattern, so a check of the size alone would miss it.
           if (p.completedItems == 0 && p.itemBytesTotal == 0 && p.message.startsWith("Dropping")) {
             writeLocal(path, pattern(30000, 99));
           }
         };
       },
       false, "File changed while it was dropped", UserOperationStatus::failed, 0, {"failed", "failed", "failed"},
       "File changed while it was dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty folder for each row keeps the names free of numbers, makes the disk budget count
    // from zero and lets the number of files equal the number of dropped items.
    QDir(destination).removeRecursively();
    files->setFaults({});
    onProgress = nullptr;
    // The row without a file channel leaves the connection down and reconnecting switched off;
    // both are put back before the next row.
    if (client->state() != DaemonConnectionState::authenticated) {
      reconnectForReal = true;
      ASSERT_TRUE(connected());
    }
    const std::vector<SharedDropItem> items{localFile("one.bin", 30000), localFile("two.bin", 200000),
                                            localFile("three.bin", 5000)};
    // Runs after the reset and the reconnect, which would otherwise undo the fault, and after the
    // files exist, since one row needs their paths.
    c.arrange(items);
    const auto result = drop(payloadOf(items));
    ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? std::string("ok") : result.error().toStdString());
    if (!c.ok) {
      if (c.error.startsWith(QStringLiteral("…"))) {
        // mid(1) removes the leading "…", which is a single QChar.
        EXPECT_TRUE(result.error().endsWith(c.error.mid(1))) << result.error().toStdString();
      } else {
        EXPECT_EQ(result.error(), c.error);
      }
    } else {
      expectIdentical(result.value().remotePaths, items);
    }
    ASSERT_NE(lastDrop(), nullptr);
    EXPECT_EQ(lastDrop()->status, c.journalStatus);
    if (c.journalStatus == UserOperationStatus::failed) {
      EXPECT_EQ(lastDrop()->statusDetail, result.error());
    }
    EXPECT_EQ(lastDrop()->payload["droppedItems"].size(), c.droppedInPayload);
    const auto statuses = hubItems();
    ASSERT_EQ(statuses.size(), c.hubStatuses.size());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      EXPECT_EQ(statuses[i].first, c.hubStatuses[i]) << i;
      if (statuses[i].first == "failed") {
        EXPECT_EQ(statuses[i].second, c.hubError == "same" ? result.error().toStdString() : c.hubError) << i;
      }
    }
    // What is on the machine is exactly what was reported dropped, byte for byte.
    const Json dropped = lastDrop()->payload["droppedItems"];
    QStringList written;
    for (const QString& name : listing(destination)) written << name;
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(",").toStdString();
    EXPECT_EQ(written.size(), static_cast<qsizetype>(dropped.size())) << written.join(",").toStdString();
    // Items go in order and the drop stops at the first failure, so the dropped ones are the first
    // of the payload and index i means the same item on both sides.
    for (std::size_t i = 0; i < dropped.size(); ++i) {
      EXPECT_EQ(sha(*files->resolve(json::readQString(dropped[i], "remotePath").value_or(QString()))),
                sha(*items[i].localPath));
    }
  }
}

// These shares are turned down before anything is written down: no operation in the journal and no
// batch on the hub. The last part shows the difference between a bad base folder, which is
// refused, and a bad slug, which is cleaned and used.
TEST_F(FileDropExecutionTest, SharesTheSetCannotTakeOrUnsafeFoldersRecordNothing) {
  SharedDropItem text;
  text.kind = QStringLiteral("text");
  text.text = QStringLiteral("a note");
  FileDropSet filesOnly = FileDropSet::defaultTaxReceipts();
  filesOnly.acceptsText = false;
  const struct {
    const char* what;
    SharedDropPayload payload;
    FileDropSet set;
    QString base;
    QString error;
  } cases[] = {
      {"one text item under a files-only set", payloadOf({text}), filesOnly, "~/drops",
       "Nothing in this share can be filed under Tax receipts"},
      {"an empty share", payloadOf({}), FileDropSet::defaultTaxReceipts(), "~/drops",
       "Nothing in this share can be filed under Tax receipts"},
      {"a base folder that climbs out", payloadOf({localFile("x.txt", 10)}), FileDropSet::defaultTaxReceipts(),
       "~/drops/../.ssh", "Unsafe destination folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.clearRequests();
    const auto result = drop(c.payload, c.set, c.base);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(lastDrop(), nullptr);
    // Holds for the whole account, so these rows must run before the successful drop below, which
    // records a batch.
    EXPECT_TRUE(drops.account("acct-d").batches.empty());
  }
  // A slug the hub sent that climbs out is made a plain folder name again.
  FileDropSet odd = FileDropSet::defaultTaxReceipts();
  odd.folderSlug = QStringLiteral("../../.ssh");
  const auto result = drop(payloadOf({localFile("k.txt", 10)}), odd);
  ASSERT_TRUE(result.ok()) << result.error().toStdString();
  // "../../.ssh" has become "ssh", directly under the base folder.
  EXPECT_EQ(result.value().remotePaths, QStringList{"~/drops/ssh/k.txt"});
}

TEST_F(FileDropExecutionTest, OwnCopiesGoOnceConfirmedAndTheUsersFilesStay) {
  // A note of a shared text is the app's own copy; the shared file is the user's.
  SharedDropItem text;
  text.kind = QStringLiteral("text");
  text.text = QStringLiteral("remember the milk");
  const SharedDropItem file = localFile("mine.txt", 100);
  // The hub's title names the note: "Milk" gives the file milk.md and the heading "# Milk".
  drops.setTitle(QStringLiteral("Milk"));
  const auto result = drop(payloadOf({file, text}));
  ASSERT_TRUE(result.ok()) << result.error().toStdString();
  EXPECT_EQ(result.value().remotePaths, (QStringList{"~/drops/tax-receipts/mine.txt", "~/drops/tax-receipts/milk.md"}));
  EXPECT_TRUE(QFile::exists(*file.localPath));
  const QString notes = fileDropFolders().notesRoot;
  // The app wrote the note here before sending it, and the folder must be empty again once the
  // drop is confirmed. The user's own file, checked above, stays.
  EXPECT_TRUE(QDir(notes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  const QByteArray note = readLocal(destination + "/milk.md");
  // Only the beginning and the end are compared, because the time of the share stands between
  // them.
  EXPECT_TRUE(note.startsWith("# Milk\n\n- Shared at: ")) << note.toStdString();
  EXPECT_TRUE(note.endsWith("```text\nremember the milk\n```\n")) << note.toStdString();
}

// A seeded schedule of drops and the faults that can meet them; after every drop the
// machine, the journal and the hub must tell the same story.
TEST_F(FileDropExecutionTest, SeededDropsAndFaultsKeepMachineJournalAndHubInStep) {
  // FILE_DROP_SEED replays a printed seed.
  bool fixed = false;
  // An unset variable or one that is not a number leaves fixed false, and a random seed is used;
  // the trace below prints it when a check fails.
  const unsigned replay = qEnvironmentVariable("FILE_DROP_SEED").toUInt(&fixed);
  const unsigned seed = fixed ? replay : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Gives 0 to n - 1. The standard does not fix how this distribution uses the generator, so a
  // seed replays the same schedule only with the same standard library.
  const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    files->setFaults({});
    onProgress = nullptr;
    if (client->state() != DaemonConnectionState::authenticated) {
      ASSERT_TRUE(connected());
    }
    // Files stay from round to round, so later drops meet more and more taken names; the checks
    // compare with this listing instead of an empty folder.
    const QStringList before = listing(destination);
    std::vector<SharedDropItem> items;
    const int count = 1 + pick(3);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
      const qint64 size = 1 + pick(150000);
      total += size;
      // About half the items are called same.bin, so names collide within a drop as well as with
      // earlier rounds.
      items.push_back(localFile(pick(2) ? QStringLiteral("same.bin") : QStringLiteral("f%1.bin").arg(i), size));
    }
    // 0 is no fault, 1 a lost socket, 2 a full disk, 3 a cancel and 4 a source that changes.
    const int fault = pick(5);
    SCOPED_TRACE("fault " + std::to_string(fault) + ", " + std::to_string(count) + " items");
    peers::DaemonFileFaults faults;
    // Between 1 and total, so the cut comes no later than the last byte of the drop.
    if (fault == 1) faults.dropAfterWriteBytes = 1 + pick(static_cast<int>(total));
    if (fault == 2) {
      qint64 used = 0;
      for (const QString& name : before) used += QFileInfo(destination + "/" + name).size();
      // Earlier files count against the budget, so what is left for this drop is 0 to total - 1
      // bytes: at least one too few, wherever the shortage falls.
      faults.diskBudget = used + pick(static_cast<int>(total));
    }
    files->setFaults(faults);
    const int target = pick(count);
    if (fault == 3) {
      onProgress = [this, target](const FileDropExecutionProgress& p) {
        if (p.completedItems == target && lastDrop()) journal->cancel(lastDrop()->id);
      };
    }
    if (fault == 4) {
      const QString path = *items[static_cast<std::size_t>(target)].localPath;
      onProgress = [this, target, path](const FileDropExecutionProgress& p) {
        if (p.completedItems == target && p.itemBytesTotal == 0 && p.message.startsWith("Dropping")) {
          // Adds a byte in the gap between preparing and writing the chosen item, so its bytes no
          // longer match what was prepared.
          writeLocal(path, readLocal(path) + "!");
        }
      };
    }
    const auto result = drop(payloadOf(items));
    const UserOperation* op = lastDrop();
    if (!op) {
      // The hub never recorded the batch (on a slow machine its answer can miss the
      // driven clock's time-out): then nothing may have reached the machine either.
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(listing(destination), before);
      continue;
    }
    const Json dropped = op->payload["droppedItems"];
    // Machine: the files before plus exactly the dropped ones, each the bytes of its source.
    EXPECT_TRUE(temporaries().isEmpty());
    EXPECT_EQ(listing(destination).size(), before.size() + static_cast<qsizetype>(dropped.size()));
    for (std::size_t i = 0; i < dropped.size(); ++i) {
      const auto remote = files->resolve(json::readQString(dropped[i], "remotePath").value_or(QString()));
      ASSERT_TRUE(remote.has_value());
      EXPECT_EQ(sha(*remote), sha(*items[i].localPath));
    }
    // Journal: confirmed exactly when the drop succeeded, with every item.
    if (result.ok()) {
      EXPECT_EQ(op->status, UserOperationStatus::confirmed);
      EXPECT_EQ(dropped.size(), items.size());
    } else {
      EXPECT_EQ(op->status, result.error() == "Cancelled" ? UserOperationStatus::cancelled : UserOperationStatus::failed);
      // A drop that fails has at least one item missing; all items written but an error returned
      // would be a contradiction.
      EXPECT_LT(dropped.size(), items.size());
    }
    // Hub: the dropped items first, the rest failed with the drop's text.
    const auto statuses = hubItems();
    ASSERT_EQ(statuses.size(), items.size());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      // The number of items in the journal is the dividing line on the hub: with 3 items and 1
      // dropped, item 0 must be "dropped" and items 1 and 2 "failed".
      if (i < dropped.size()) {
        EXPECT_EQ(statuses[i].first, "dropped");
      } else {
        EXPECT_EQ(statuses[i].first, "failed");
        EXPECT_EQ(statuses[i].second, result.error().toStdString());
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
