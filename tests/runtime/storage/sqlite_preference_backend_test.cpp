/*
 * Checks that preferences written to an SQLite file come back unchanged after a reopen, a damaged
 * file and a killed process. The fixture's open() goes through openStore, which hands a freshly
 * opened backend to a PreferenceStore. The reopening tests write through one store, let it go,
 * then judge what a second store reads from the same path. Two tests reach lower: one replaces
 * SQLite's default file system with a counting wrapper before it opens the store, the other writes
 * from a forked child and learns through a pipe which writes were reported as done.
 */
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QFile>
#include <QFileInfo>

#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"
#include "runtime/storage/sqlite_preference_backend.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// ASSERT macros need a void function, so a failure is recorded with EXPECT and null is returned.
// Callers therefore check the pointer before they use it.
std::unique_ptr<PreferenceStore> openStore(const QString& path) {
  auto backend = SqlitePreferenceBackend::open(path);
  EXPECT_TRUE(backend.ok()) << (backend.ok() ? "" : backend.error().message.toStdString());
  if (!backend) return nullptr;
  auto store = PreferenceStore::open(std::move(backend.value()));
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message.toStdString());
  if (!store) return nullptr;
  return std::move(store.value());
}

// A failed ASSERT returns from this function only. The calling test goes on unless it asks
// HasFatalFailure itself.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that is missing or can't be opened gives the same empty array as an empty file, so
// callers can probe for a journal that may not exist.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SqlitePreferenceFile : public ::testing::Test {
 protected:
  std::unique_ptr<PreferenceStore> open() { return openStore(path_); }

  // Fixed for the life of the fixture, so each open() in a test reaches the same file. SQLite's
  // journals sit beside it, with -wal and -shm appended to this name.
  const QString path_ = testing::freshFolder(QStringLiteral("prefs")) + QStringLiteral("/preferences.sqlite");
};

// NaN is unequal to itself, so a plain == would fail the double_nan row even after a perfect round
// trip. Two NaNs count as the same here; other values use the variant's own comparison, which also
// demands the same type.
bool sameValue(const PreferenceValue& a, const PreferenceValue& b) {
  if (const double* x = std::get_if<double>(&a); x && std::isnan(*x)) {
    const double* y = std::get_if<double>(&b);
    return y && std::isnan(*y);
  }
  return a == b;
}

TEST_F(SqlitePreferenceFile, EveryTypeSurvivesAReopen) {
  // Serves as a value and as a key below, so text pasted into a statement instead of bound would
  // show up in either place.
  const QString sqlText = QStringLiteral("x'); DELETE FROM preferences; --");
  // Several rows are near twins that a loose encoding would merge: the integer 3 and the double
  // 3.0, or a string that looks like a JSON list and a real list. The string with a NUL is three
  // units long and would shrink to "a" if it were treated as a C string.
  const std::vector<PreferenceEntry> rows = {
      {QStringLiteral("bool_true"), PreferenceValue(true)},
      {QStringLiteral("bool_false"), PreferenceValue(false)},
      {QStringLiteral("int_zero"), PreferenceValue(qint64(0))},
      {QStringLiteral("int_max"), PreferenceValue(std::numeric_limits<qint64>::max())},
      {QStringLiteral("int_min"), PreferenceValue(std::numeric_limits<qint64>::min())},
      {QStringLiteral("int_three"), PreferenceValue(qint64(3))},
      {QStringLiteral("double_three"), PreferenceValue(3.0)},
      {QStringLiteral("double_fraction"), PreferenceValue(-0.1)},
      {QStringLiteral("double_huge"), PreferenceValue(1e308)},
      {QStringLiteral("double_infinity"), PreferenceValue(std::numeric_limits<double>::infinity())},
      {QStringLiteral("double_nan"), PreferenceValue(std::numeric_limits<double>::quiet_NaN())},
      {QStringLiteral("string_empty"), PreferenceValue(QString())},
      {QStringLiteral("string_unicode"), PreferenceValue(QStringLiteral("Grüße — 𝄞 终端"))},
      {QStringLiteral("string_nul"), PreferenceValue(QString::fromUtf16(u"a\0b", 3))},
      {QStringLiteral("string_sql"), PreferenceValue(sqlText)},
      {QStringLiteral("string_json"), PreferenceValue(QStringLiteral("[\"not\",\"a list\"]"))},
      {QStringLiteral("list_empty"), PreferenceValue(QStringList())},
      {QStringLiteral("list_items"),
       PreferenceValue(QStringList{QStringLiteral("a,b"), QString(), QStringLiteral("\"quoted\""),
                                   QStringLiteral("ü")})},
      {sqlText, PreferenceValue(QStringLiteral("a key from outside"))},
      {QString(), PreferenceValue(qint64(-1))},
  };
  {
    // The inner scope destroys this store before the next one opens, so the values checked later
    // come from the file and not from this object's memory.
    auto store = open();
    ASSERT_TRUE(store);
    for (const auto& row : rows) ASSERT_TRUE(store->setValue(row.key, row.value).ok()) << row.key.toStdString();
    // A removed key and an overwritten type must not come back.
    ASSERT_TRUE(store->setString(QStringLiteral("gone"), QStringLiteral("x")).ok());
    ASSERT_TRUE(store->remove(QStringLiteral("gone")).ok());
  }
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->openReport().damagedFileMovedAside);
  // An exact count also catches extra keys, which the loop over the expected rows could not
  // notice.
  EXPECT_EQ(store->keys().size(), static_cast<qsizetype>(rows.size()));
  EXPECT_FALSE(store->contains(QStringLiteral("gone")));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key.toStdString());
    const auto got = store->value(row.key);
    ASSERT_TRUE(got.has_value());
    // The variant index is compared on its own so that a lost type, such as 3.0 coming back as the
    // integer 3, is reported apart from a wrong value.
    EXPECT_EQ(got->index(), row.value.index());
    EXPECT_TRUE(sameValue(*got, row.value));
  }

  ASSERT_TRUE(store->clear().ok());
  // The right side runs first, so the second store opens while the first still exists. The cleared
  // state must already be visible to it.
  store = open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->keys().isEmpty());
}

// The preferences are their user's alone: a new file and its journals are 0600 from
// the first write, and a file an older version left 0644 is closed on the next open.
TEST_F(SqlitePreferenceFile, TheFileAndItsJournalsAreClosedToOtherUsers) {
  // Returns the permission bits, or 07777 when stat fails. Masking with 0777 can never give that
  // number, so a missing file can't pass for a closed one.
  auto modeOf = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 07777u;
  };
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setString(QStringLiteral("k"), QStringLiteral("v")).ok());
    // Checked while the store is open, because SQLite normally deletes the -wal and -shm files
    // when the last connection closes.
    EXPECT_EQ(modeOf(path_), 0600u);
    EXPECT_EQ(modeOf(path_ + QStringLiteral("-wal")), 0600u);
    EXPECT_EQ(modeOf(path_ + QStringLiteral("-shm")), 0600u);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0644), 0);
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(store->getString(QStringLiteral("k")), QStringLiteral("v"));
}

TEST_F(SqlitePreferenceFile, ADamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Row {
    const char* name;
    // Leaves a damaged file at the path.
    std::function<void(const QString& path)> damage;
  };
  const Row rows[] = {
      {"not a database",
       [](const QString& path) {
         // 200 repeats of a 38-byte line give 7600 bytes that don't start with SQLite's header.
         // The journal beside them has to travel with the file, or it would stay next to the fresh
         // database.
         writeFile(path, QByteArray("these are not the bytes of a database\n").repeated(200));
         writeFile(path + QStringLiteral("-wal"), QByteArray("stale journal"));
       }},
      {"damaged pages",
       [](const QString& path) {
         {
           // The scope closes the store before the bytes are read. On the last close SQLite copies
           // the write-ahead log into the main file, so the pages to be damaged are really there.
           auto store = openStore(path);
           ASSERT_TRUE(store);
           for (int i = 0; i < 200; ++i) {
             ASSERT_TRUE(store->setString(QStringLiteral("key_%1").arg(i), QString(200, QLatin1Char('v'))).ok());
           }
         }
         QByteArray bytes = readFile(path);
         // 200 values of 200 characters make at least 40,000 bytes, far over the 12,288 asked for
         // here, so there is plenty of table data past the first 4096 bytes.
         ASSERT_GT(bytes.size(), 3 * 4096);
         // Keeps the header and the schema page, wrecks the table's pages.
         std::memset(bytes.data() + 4096, 0xA5, static_cast<std::size_t>(bytes.size() - 4096));
         writeFile(path, bytes);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row leaves a working database at this path. Its journals go too, since they
    // belong to that database and not to the one built next.
    QFile::remove(path_);
    QFile::remove(path_ + QStringLiteral("-wal"));
    QFile::remove(path_ + QStringLiteral("-shm"));
    row.damage(path_);
    // An ASSERT that fails inside the damage function only leaves that function, so the test has
    // to stop here by itself.
    if (::testing::Test::HasFatalFailure()) return;
    // Both copies are taken before the open, which moves the originals away.
    const QByteArray damaged = readFile(path_);
    const QByteArray damagedWal = readFile(path_ + QStringLiteral("-wal"));
    std::vector<QString> lines;
    LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { lines.push_back(line); });
    auto store = open();
    // The old sink returns before any ASSERT can leave the test. Otherwise the process would keep
    // a sink that refers to the destroyed vector of lines.
    setConsoleSink(std::move(previous));
    ASSERT_TRUE(store);

    const PreferenceOpenReport& report = store->openReport();
    EXPECT_TRUE(report.damagedFileMovedAside);
    EXPECT_FALSE(report.damageReason.isEmpty());
    EXPECT_TRUE(report.movedAsidePath.startsWith(path_ + QStringLiteral(".damaged-"))) << report.movedAsidePath.toStdString();
    EXPECT_EQ(readFile(report.movedAsidePath), damaged);
    // Only a row that left a journal has one to compare; the first row writes one on purpose.
    if (!damagedWal.isEmpty()) {
      EXPECT_EQ(readFile(report.movedAsidePath + QStringLiteral("-wal")), damagedWal);
    }
    // One damaged file means one log line, not one for each failed step.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[prefs] "))) << lines[0].toStdString();
    EXPECT_TRUE(store->keys().isEmpty());

    // The fresh file is a working store.
    ASSERT_TRUE(store->setBool(QStringLiteral("after"), true).ok());
    store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->openReport().damagedFileMovedAside);
    EXPECT_EQ(store->getBool(QStringLiteral("after")), true);
  }
}

// The default file system of SQLite, wrapped to count the syncs of each file kind,
// for as long as it lives.
class SyncCountingVfs {
 public:
  // Starts from a copy of the real VFS, so everything but xOpen keeps the real behaviour. szOsFile
  // grows by our own header because SQLite allocates that many bytes for each file handle.
  // Registering with 1 makes this the default, which reaches any open that names no VFS.
  SyncCountingVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "sync_counting";
    vfs_.pAppData = this;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = &SyncCountingVfs::open;
    methods_ = {};
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Makes the real VFS the default again. Files opened through the wrapper must be closed by then,
  // as their method table lives in this object.
  ~SyncCountingVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  // SQLite holds the addresses of vfs_ and methods_, and pAppData points back to this object, so a
  // copy would still lead to the first one.
  SyncCountingVfs(const SyncCountingVfs&) = delete;
  SyncCountingVfs& operator=(const SyncCountingVfs&) = delete;

  int walSyncs = 0;
  int databaseSyncs = 0;

 private:
  // Header of a file handle. SQLite sees only base, which must come first for the casts to hold,
  // and the real VFS's own handle follows directly behind the struct, where real() finds it.
  struct File {
    sqlite3_file base;
    SyncCountingVfs* owner;
    int* syncs;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<SyncCountingVfs*>(vfs->pAppData);
    auto* f = reinterpret_cast<File*>(file);
    // SQLite calls xClose on a handle whose pMethods is set, even after a failed open. It stays
    // null until the real file has opened.
    f->base.pMethods = nullptr;
    const int rc = self->real_->xOpen(self->real_, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK || !f->real()->pMethods) return rc;
    f->owner = self;
    // The type bits in the open flags choose the counter. Other kinds, such as temporary files,
    // get null and are not counted.
    f->syncs = (flags & SQLITE_OPEN_WAL) ? &self->walSyncs : (flags & SQLITE_OPEN_MAIN_DB) ? &self->databaseSyncs : nullptr;
    self->fillMethods(f->real()->pMethods);
    f->base.pMethods = &self->methods_;
    return rc;
  }

  // One table serves each file opened through this VFS, and a nonzero iVersion marks it as filled.
  // That is enough because each forwarder looks up the real methods from its own handle when
  // called.
  void fillMethods(const sqlite3_io_methods* r) {
    if (methods_.iVersion) return;
    // Capped at 3, the highest version whose methods are forwarded here. SQLite reads iVersion to
    // learn which of the later pointers it may call, so a lower version leaves the rest null.
    methods_.iVersion = std::min(r->iVersion, 3);
    methods_.xClose = [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); };
    methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return inner(f)->pMethods->xRead(inner(f), b, n, o); };
    methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      return inner(f)->pMethods->xWrite(inner(f), b, n, o);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return inner(f)->pMethods->xTruncate(inner(f), n); };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      // Counts the request, then still passes it on, so the data is synced as it would be without
      // the wrapper.
      if (int* syncs = reinterpret_cast<File*>(f)->syncs) ++*syncs;
      return inner(f)->pMethods->xSync(inner(f), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return inner(f)->pMethods->xFileSize(inner(f), n); };
    methods_.xLock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); };
    methods_.xUnlock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); };
    methods_.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); };
    if (methods_.iVersion >= 2) {
      methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
      };
      methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
      };
      methods_.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
      methods_.xShmUnmap = [](sqlite3_file* f, int del) { return inner(f)->pMethods->xShmUnmap(inner(f), del); };
    }
    if (methods_.iVersion >= 3) {
      methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
        return inner(f)->pMethods->xFetch(inner(f), o, n, out);
      };
      methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return inner(f)->pMethods->xUnfetch(inner(f), o, p); };
    }
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
};

// A write reported as done is on the disk, not only in the system's cache: a power
// cut right after it must not take it back.
TEST_F(SqlitePreferenceFile, EveryReportedWriteIsSyncedToTheDisk) {
  // Must be declared before the store: it has to be the default when the file is opened, and
  // locals are destroyed in reverse order, so the store closes its files first.
  SyncCountingVfs vfs;
  auto store = open();
  ASSERT_TRUE(store);
  // Taken after the open, so syncs made while setting up the file don't count for the writes.
  const int before = vfs.walSyncs;
  constexpr int kWrites = 5;
  for (int i = 0; i < kWrites; ++i) {
    ASSERT_TRUE(store->setInt(QStringLiteral("count"), i).ok());
    // After write i at least i + 1 syncs are due, for instance 3 after the third write. More are
    // allowed, since SQLite may sync the log for other reasons.
    EXPECT_GE(vfs.walSyncs - before, i + 1) << "write " << i << " returned before its commit was synced";
  }
  ASSERT_TRUE(store->remove(QStringLiteral("count")).ok());
  EXPECT_GE(vfs.walSyncs - before, kWrites + 1);
}

// The hard-kill burst: key i holds burstValue(i).
constexpr int kBurstLength = 1'000'000;
// Far below the burst length, so the child still has work left when the kill arrives.
constexpr int kKillAfterReports = 300;

QString burstKey(int i) { return QStringLiteral("burst_%1").arg(i); }

// Computes the value from the index alone, so the parent can rebuild what the child wrote without
// sharing memory. The type rotates: 3 gives the integer 3000009, 4 gives "value-4", 5 gives the
// list "5", "tail". The cast comes before the multiplication because the product outgrows 32 bits.
PreferenceValue burstValue(int i) {
  switch (i % 3) {
    case 0:
      return PreferenceValue(qint64(i) * 1'000'003);
    case 1:
      return PreferenceValue(QStringLiteral("value-%1").arg(i));
    default:
      return PreferenceValue(QStringList{QString::number(i), QStringLiteral("tail")});
  }
}

// Runs in the forked child: no application object, no return.
[[noreturn]] void writeBurst(const QString& path, int reportFd) {
  // Each failure leaves with its own exit code, which the parent prints. _exit skips exit handlers
  // and the test framework's teardown, which belong to the parent.
  auto backend = SqlitePreferenceBackend::open(path);
  if (!backend) _exit(2);
  auto store = PreferenceStore::open(std::move(backend.value()));
  if (!store) _exit(3);
  for (int i = 0; i < kBurstLength; ++i) {
    if (!store.value()->setValue(burstKey(i), burstValue(i)).ok()) _exit(4);
    const std::int32_t written = i;
    // The index goes out only after setValue has returned success, so a number in the pipe is a
    // promise that the write is stored.
    if (::write(reportFd, &written, sizeof written) != sizeof written) _exit(5);
  }
  _exit(0);
}

TEST_F(SqlitePreferenceFile, EveryReportedWriteSurvivesAHardKill) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    writeBurst(path_, fds[1]);
  }
  // The parent gives up its copy of the write end. Otherwise read would never see the end of the
  // pipe after the child's death.
  close(fds[1]);

  std::set<int> reported;
  QByteArray pending;
  bool killed = false;
  for (;;) {
    pollfd pfd{fds[0], POLLIN, 0};
    // Real time, bounded: the child is a separate process doing real I/O.
    const int ready = poll(&pfd, 1, 10'000);
    // Covers a timeout as well as a poll error. The child is killed and reaped first so that it
    // does not outlive the failed test.
    if (ready <= 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      close(fds[0]);
      FAIL() << "the child stopped reporting";
    }
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, got);
    // A read may end in the middle of a number, so whole 4-byte groups are taken and the rest
    // waits for the next read.
    while (pending.size() >= 4) {
      std::int32_t i = 0;
      std::memcpy(&i, pending.constData(), sizeof i);
      pending.remove(0, 4);
      reported.insert(i);
    }
    // The loop goes on after the kill until the pipe is empty: reports already sent before the
    // child died are promises too and must be checked.
    if (!killed && reported.size() >= kKillAfterReports) {
      kill(child, SIGKILL);
      killed = true;
    }
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An exit by itself, even with status 0 after the full burst, would mean that the store was not
  // cut off in mid-work.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child ended on its own, status " << status;
  ASSERT_GE(reported.size(), static_cast<std::size_t>(kKillAfterReports));

  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->openReport().damagedFileMovedAside);
  for (int i : reported) {
    const auto got = store->value(burstKey(i));
    ASSERT_TRUE(got.has_value()) << "lost " << i;
    EXPECT_EQ(*got, burstValue(i)) << i;
  }
  // At most the write in flight got in beyond the reported ones.
  EXPECT_LE(store->keys().size(), static_cast<qsizetype>(reported.size() + 1));
}

TEST(PreferenceStoreDefault, LivesInTheApplicationSupportFolder) {
  // The result stays alive to the end of the test, so the file is looked for while the store is
  // still open.
  auto store = PreferenceStore::openDefault();
  ASSERT_TRUE(store.ok()) << store.error().message.toStdString();
  EXPECT_TRUE(QFileInfo::exists(AppFolders::applicationSupport() + QStringLiteral("/preferences.sqlite")));
}

}  // namespace
}  // namespace wendrake
