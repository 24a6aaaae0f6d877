/*
 * Stores preferences in one SQLite table, a row per key with a type tag and a value. open() makes
 * the folder and calls connect(), which has openConnection() create the file, check it, switch it
 * to WAL and prepare the statements that later calls reuse. Damage found there or in loadAll()
 * goes to recoverFromDamage(), which moves the files aside and opens an empty database in their
 * place. write(), remove() and clear() each run one statement, which commits by itself since no
 * transaction is opened around it.
 */
#include "runtime/storage/sqlite_preference_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

// Waiting this long for another process's lock beats failing a write outright.
constexpr int kBusyTimeoutMs = 1000;

// The value column has no declared type, so SQLite keeps what was bound: the text "12" stays text
// and 3.0 stays a float. decodeValue() relies on this when it compares the storage class with the
// tag.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS preferences ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL,"
    " value)";
// Type and value are replaced together, so a key can change its type without keeping a tag that no
// longer fits.
constexpr const char* kUpsert =
    "INSERT INTO preferences (key, type, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kDelete = "DELETE FROM preferences WHERE key = ?1";
constexpr const char* kDeleteAll = "DELETE FROM preferences";
constexpr const char* kSelectAll = "SELECT key, type, value FROM preferences";

// Type tags as stored; indexed by PreferenceType.
constexpr const char* kTypeTags[] = {"bool", "int", "double", "string", "string_list"};

// The position in kTypeTags is the enum value: "double" sits at index 2 and gives
// PreferenceType::real. An unknown or empty tag gives none.
std::optional<PreferenceType> typeFromTag(std::string_view tag) {
  for (std::size_t i = 0; i < std::size(kTypeTags); ++i) {
    if (tag == kTypeTags[i]) return static_cast<PreferenceType>(i);
  }
  return std::nullopt;
}

// Extended result codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, or
// 3 * 256 + 11, and the mask leaves 11, SQLITE_CORRUPT. Other failures, such as a lock or a full
// disk, must not count as damage, since damage gets the file moved away.
bool isDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The text is that of the connection's latest call, so this has to run before another call
// replaces it. Without a handle only the code's general text is available.
QString describe(sqlite3* db, int rc) {
  const char* what = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return QStringLiteral("%1 (sqlite %2)").arg(QString::fromUtf8(what)).arg(rc);
}

QString columnText(sqlite3_stmt* s, int column) {
  // The text is fetched before its length, because fetching may convert the value and the byte
  // count must be that of the converted form. NULL gives length 0 and so an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return QString::fromUtf8(text, sqlite3_column_bytes(s, column));
}

void bindText(sqlite3_stmt* s, int index, const QByteArray& utf8) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes; the callers pass temporaries that are gone
  // before the statement is stepped. The explicit length keeps embedded zero characters.
  sqlite3_bind_text64(s, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
}

// A statement comes back clean whatever path its use took.
struct StatementUse {
  sqlite3_stmt* statement;
  ~StatementUse() {
    // Binding to a statement that was stepped but not reset fails with SQLITE_MISUSE, and a select
    // left midway would hold its read transaction open. Clearing the bindings also releases the
    // copied texts.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
};


// Demands the storage class that write() produces for the tag. SQLite's own column conversions
// would turn a text tagged "int" into some number; here it gives none and loadAll() skips the row.
std::optional<PreferenceValue> decodeValue(PreferenceType type, sqlite3_stmt* s, int column) {
  const int storage = sqlite3_column_type(s, column);
  switch (type) {
    case PreferenceType::boolean:
      if (storage != SQLITE_INTEGER) return std::nullopt;
      return PreferenceValue(std::in_place_type<bool>, sqlite3_column_int64(s, column) != 0);
    case PreferenceType::integer:
      if (storage != SQLITE_INTEGER) return std::nullopt;
      return PreferenceValue(std::in_place_type<qint64>, sqlite3_column_int64(s, column));
    case PreferenceType::real:
      // SQLite stores a bound NaN as NULL.
      if (storage == SQLITE_NULL) return PreferenceValue(std::in_place_type<double>, std::numeric_limits<double>::quiet_NaN());
      if (storage != SQLITE_FLOAT) return std::nullopt;
      return PreferenceValue(std::in_place_type<double>, sqlite3_column_double(s, column));
    case PreferenceType::string:
      if (storage != SQLITE_TEXT) return std::nullopt;
      return PreferenceValue(std::in_place_type<QString>, columnText(s, column));
    case PreferenceType::stringList: {
      if (storage != SQLITE_TEXT) return std::nullopt;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
      const auto parsed = json::parse(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))));
      if (!parsed) return std::nullopt;
      auto list = json::asStringList(*parsed);
      if (!list) return std::nullopt;
      return PreferenceValue(std::in_place_type<QStringList>, std::move(*list));
    }
  }
  return std::nullopt;
}

}  // namespace

// Owns the database handle and its prepared statements. Any of them may still be null when an open
// fails partway, which the destructor tolerates because SQLite's finalize and close accept null.
struct SqlitePreferenceBackend::Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* erase = nullptr;
  sqlite3_stmt* eraseAll = nullptr;
  sqlite3_stmt* selectAll = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (sqlite3_stmt* s : {upsert, erase, eraseAll, selectAll}) sqlite3_finalize(s);
    sqlite3_close_v2(db);
  }

  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  // First column of the first row of a pragma; the code is the step's when it failed.
  int pragmaText(const char* sql, QString* out) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        *out = columnText(s, 0);
        rc = SQLITE_OK;
      } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    return rc;
  }

  int prepare(const char* sql, sqlite3_stmt** out) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr);
  }
};

namespace {

using Connection = SqlitePreferenceBackend::Connection;

// Tells connect() whether to recover or give up: only a damaged file is moved aside, and only then
// does the connection travel along.
struct OpenFailure {
  bool damaged;
  QString message;
  // Kept open when damaged: closing would delete the damaged file's WAL.
  std::unique_ptr<Connection> connection;
};

Failure<OpenFailure> openFailure(std::unique_ptr<Connection> c, int rc) {
  const bool damaged = isDamage(rc);
  // Read before the connection may be closed, since SQLite's message belongs to it.
  QString message = describe(c->db, rc);
  return fail(OpenFailure{damaged, std::move(message), damaged ? std::move(c) : nullptr});
}

// The preferences are this user's alone. The file is made 0600 before SQLite would
// create it with the default mode; its WAL and shared-memory files take its mode.
void makeOwnerOnlyDatabase(const QString& path) {
  // Without O_EXCL an existing file is simply opened and keeps its contents. The mode argument
  // counts only on creation, so the call below handles a file that was already there.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  AppFolders::makeOwnerOnlyFile(path);
}

Result<std::unique_ptr<Connection>, OpenFailure> openConnection(const QString& path) {
  makeOwnerOnlyDatabase(path);
  auto c = std::make_unique<Connection>();
  // NOMUTEX leaves out SQLite's own locking of the connection, so it must not be used from two
  // threads at once.
  int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return openFailure(std::move(c), rc);
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_timeout(c->db, kBusyTimeoutMs);

  // Checked before the journal mode is set, which would write to a damaged file.
  QString verdict;
  rc = c->pragmaText("PRAGMA integrity_check", &verdict);
  if (rc != SQLITE_OK) return openFailure(std::move(c), rc);
  // The check reports problems as result rows, not as an error code, so success alone proves
  // nothing. Any text other than "ok" is treated as damage.
  if (verdict != QLatin1String("ok")) {
    return fail(OpenFailure{true, QStringLiteral("integrity check: ") + verdict, std::move(c)});
  }

  QString mode;
  rc = c->pragmaText("PRAGMA journal_mode = WAL", &mode);
  if (rc != SQLITE_OK) return openFailure(std::move(c), rc);
  // SQLite answers with the mode now in force, and a refused switch can come back as the old mode
  // without an error. That is no damage, so the file stays where it is.
  if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
    return fail(OpenFailure{false, QStringLiteral("journal mode stays ") + mode, nullptr});
  }
  // FULL: every commit syncs the WAL before it returns, so a write reported as done
  // survives a power cut too (NORMAL syncs at checkpoints only, and a power cut may
  // roll back the last commits). The fsync runs on the UI thread; preference writes
  // are rare, since screens and queued input keep their own files.
  rc = c->exec("PRAGMA synchronous = FULL");
  if (rc != SQLITE_OK) return openFailure(std::move(c), rc);
  rc = c->exec(kCreateTable);
  if (rc != SQLITE_OK) return openFailure(std::move(c), rc);

  // The table has to exist by now, because preparing a statement resolves its table and column
  // names.
  for (auto [sql, slot] : {std::pair{kUpsert, &c->upsert}, std::pair{kDelete, &c->erase},
                           std::pair{kDeleteAll, &c->eraseAll}, std::pair{kSelectAll, &c->selectAll}}) {
    rc = c->prepare(sql, slot);
    if (rc != SQLITE_OK) return openFailure(std::move(c), rc);
  }
  return c;
}

// "<path>.damaged-<millis>", with a counter when that name is taken.
QString asideName(const QString& path) {
  const QString base = path + QStringLiteral(".damaged-") + QString::number(Clock::current().wallMillis());
  QString name = base;
  // If "<path>.damaged-5000" is taken, "<path>.damaged-5000-2" is tried next, then "-3". A
  // leftover WAL also makes a name count as taken, since QFile::rename does not overwrite and the
  // journal could not follow.
  for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++n) {
    name = base + QLatin1Char('-') + QString::number(n);
  }
  return name;
}

PreferenceError openError(QString message) {
  return PreferenceError{PreferenceError::Kind::openFailed, std::move(message)};
}

}  // namespace

SqlitePreferenceBackend::SqlitePreferenceBackend(QString path) : path_(std::move(path)) {}
SqlitePreferenceBackend::~SqlitePreferenceBackend() = default;

Result<std::unique_ptr<SqlitePreferenceBackend>, PreferenceError> SqlitePreferenceBackend::open(const QString& path) {
  // The result is not checked here: if the folder is missing, opening the database fails and
  // reports it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  std::unique_ptr<SqlitePreferenceBackend> backend(new SqlitePreferenceBackend(path));
  auto connected = backend->connect();
  if (!connected) return fail(connected.error());
  return backend;
}

Result<void, PreferenceError> SqlitePreferenceBackend::connect() {
  auto opened = openConnection(path_);
  if (opened) {
    connection_ = std::move(opened.value());
    return {};
  }
  OpenFailure& failure = opened.error();
  if (!failure.damaged) return fail(openError(failure.message));
  // Taken over still open, so that recoverFromDamage() decides when it closes.
  connection_ = std::move(failure.connection);
  return recoverFromDamage(failure.message);
}

Result<void, PreferenceError> SqlitePreferenceBackend::recoverFromDamage(const QString& reason) {
  // The files move while the damaged connection is still open: on close SQLite
  // deletes (or checkpoints into the file) the WAL it finds under the old name.
  if (connection_ && connection_->db) {
    sqlite3_db_config(connection_->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  const QString aside = asideName(path_);
  const bool moved = QFile::rename(path_, aside);
  // A WAL left beside a fresh file would be replayed into it, so it must go along.
  bool companionsMoved = true;
  // SQLite finds these companions by the database's name plus the suffix, so each keeps its suffix
  // under the new name and still belongs to the moved file.
  for (const char* tail : {"-wal", "-shm"}) {
    const QLatin1String suffix(tail);
    if (moved && QFileInfo::exists(path_ + suffix) && !QFile::rename(path_ + suffix, aside + suffix)) {
      companionsMoved = false;
    }
  }
  // Closed ahead of the failure returns too, so a failed recovery leaves connection_ null and
  // later calls answer "not open".
  connection_.reset();
  if (!moved) {
    return fail(openError(QStringLiteral("the damaged preference file could not be moved aside: ") + reason));
  }
  if (!companionsMoved) {
    return fail(openError(QStringLiteral("the damaged preference file's journal could not be moved aside")));
  }
  consoleLog(u"prefs",
             QStringLiteral("the preference file was damaged (%1); moved it to %2 and started empty")
                 .arg(reason, aside),
             LogLevel::warn);
  // Kept in a member because damage may be found during open(), before loadAll() copies the report
  // into its snapshot.
  report_ = PreferenceOpenReport{true, aside, reason};

  // Recovery is tried once: if the fresh file fails as well, even as damaged, the error is
  // returned and no second move is made.
  auto fresh = openConnection(path_);
  if (!fresh) {
    // The report is lost with the failed open, so the message says where the old file went.
    return fail(openError(QStringLiteral("the damaged preference file was moved to %1, but a fresh one could not be made: %2")
                              .arg(aside, fresh.error().message)));
  }
  connection_ = std::move(fresh.value());
  return {};
}

Result<PreferenceSnapshot, PreferenceError> SqlitePreferenceBackend::loadAll() {
  if (!connection_) return fail(PreferenceError{PreferenceError::Kind::loadFailed, QStringLiteral("not open")});
  PreferenceSnapshot snapshot;
  int rc = SQLITE_OK;
  QString failure;
  {
    // The block ends the use before recovery can start. recoverFromDamage() destroys the
    // connection and its statements, and a reset after that would touch a finalized statement. The
    // failure text is taken inside for the same reason.
    StatementUse use{connection_->selectAll};
    while ((rc = sqlite3_step(use.statement)) == SQLITE_ROW) {
      const QString key = columnText(use.statement, 0);
      const auto* tag = reinterpret_cast<const char*>(sqlite3_column_text(use.statement, 1));
      // A null tag becomes an empty view, as building a string_view from a null pointer is
      // undefined.
      const auto type = typeFromTag(tag ? std::string_view(tag) : std::string_view());
      auto value = type ? decodeValue(*type, use.statement, 2) : std::nullopt;
      if (!value) {
        consoleLog(u"prefs", QStringLiteral("skipped the unreadable stored entry \"%1\"").arg(key), LogLevel::warn);
        // One bad row costs only its own entry; the rest still load, and the row itself stays in
        // the table.
        continue;
      }
      snapshot.entries.push_back({key, std::move(*value)});
    }
    if (rc != SQLITE_DONE) failure = describe(connection_->db, rc);
  }
  if (rc != SQLITE_DONE) {
    if (!isDamage(rc)) return fail(PreferenceError{PreferenceError::Kind::loadFailed, failure});
    auto recovered = recoverFromDamage(failure);
    if (!recovered) return fail(PreferenceError{PreferenceError::Kind::loadFailed, recovered.error().message});
    // Rows read before the damage showed are dropped, because the fresh database is empty and the
    // snapshot must match it.
    snapshot.entries.clear();
  }
  snapshot.report = report_;
  return snapshot;
}

Result<void, PreferenceError> SqlitePreferenceBackend::write(const QString& key, const PreferenceValue& value) {
  if (!connection_) return fail(PreferenceError{PreferenceError::Kind::writeFailed, QStringLiteral("not open")});
  StatementUse use{connection_->upsert};
  sqlite3_stmt* s = use.statement;
  bindText(s, 1, key.toUtf8());
  // The tags are constants that live as long as the program, so no copy is needed. A qint64 is
  // alternative 1 and gets the tag "int".
  sqlite3_bind_text(s, 2, kTypeTags[value.index()], -1, SQLITE_STATIC);
  // What is bound here must fit the checks in decodeValue(): true goes in as the integer 1, a list
  // as JSON text. A new alternative would need a tag, a branch here and a case there.
  std::visit(
      [s](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          sqlite3_bind_int(s, 3, v ? 1 : 0);
        } else if constexpr (std::is_same_v<V, qint64>) {
          sqlite3_bind_int64(s, 3, v);
        } else if constexpr (std::is_same_v<V, double>) {
          sqlite3_bind_double(s, 3, v);
        } else if constexpr (std::is_same_v<V, QString>) {
          bindText(s, 3, v.toUtf8());
        } else {
          bindText(s, 3, json::dumpBytes(json::fromStringList(v)));
        }
      },
      value);
  const int rc = sqlite3_step(s);
  // A lock still held after the busy timeout ends up here as writeFailed. Damage met while writing
  // is only reported too; recovery happens in open() and loadAll().
  if (rc != SQLITE_DONE) return fail(PreferenceError{PreferenceError::Kind::writeFailed, describe(connection_->db, rc)});
  return {};
}

Result<void, PreferenceError> SqlitePreferenceBackend::remove(const QString& key) {
  if (!connection_) return fail(PreferenceError{PreferenceError::Kind::writeFailed, QStringLiteral("not open")});
  StatementUse use{connection_->erase};
  bindText(use.statement, 1, key.toUtf8());
  const int rc = sqlite3_step(use.statement);
  // Deleting a key that has no row also ends in SQLITE_DONE, which makes removing an absent key
  // ok.
  if (rc != SQLITE_DONE) return fail(PreferenceError{PreferenceError::Kind::writeFailed, describe(connection_->db, rc)});
  return {};
}

// Deletes the rows but keeps the table, so the prepared statements stay usable.
Result<void, PreferenceError> SqlitePreferenceBackend::clear() {
  if (!connection_) return fail(PreferenceError{PreferenceError::Kind::writeFailed, QStringLiteral("not open")});
  StatementUse use{connection_->eraseAll};
  const int rc = sqlite3_step(use.statement);
  if (rc != SQLITE_DONE) return fail(PreferenceError{PreferenceError::Kind::writeFailed, describe(connection_->db, rc)});
  return {};
}

}  // namespace wendrake
