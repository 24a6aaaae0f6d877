/*
 * Turns shared files and texts into local files with a known size and SHA-256 hash, then writes
 * them into a folder on a remote machine. prepareItems() does the first half. prepareUploads()
 * stops there and returns names, sizes and paths, while dropPayload() goes on to record the batch
 * with the hub, open a journal operation and send the items one after another. The hash taken
 * while preparing is compared again with the bytes going out. The app's own copies are removed
 * after a confirmed drop, or by the sweep once their folder is over a day old.
 */
#include "app/services/file_drops/file_drop_execution_service.h"

#include <exception>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sodium.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/file_drops/file_drop_names.h"
#include "app/services/file_drops/file_drop_text_items.h"
#include "app/services/file_drops/share_intent_service.h"
#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/clock/clock.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

// 1,048,576 bytes per read, so hashing a large file needs only this much memory at a time.
constexpr qint64 kHashChunk = 1 << 20;
// One day, 86,400,000 ms.
constexpr qint64 kStaleCopyAgeMs = qint64(24) * 60 * 60 * 1000;
// Also serves as a marker: dropPayload() compares its failure text with this one to tell a cancel
// from an error.
const QString kCancelledText = QStringLiteral("Cancelled");
const QString kChangedText = QStringLiteral("File changed while it was dropped");

// Two lowercase digits per byte, so a SHA-256 digest of 32 bytes gives 64 characters. Both the
// prepared hash and the check while sending use this form, which lets them be compared as text.
QString hexOf(const unsigned char* digest, std::size_t length) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

// The bytes of a local file as they go out, hashed on the way: at the end they must
// be the bytes that were prepared, or the write fails before the rename.
class HashCheckingSource final : public ByteSource {
 public:
  // The expected hash and size come from preparedFromLocalFile(). The running hash starts here and
  // covers one pass over the data, so each write needs a new source.
  HashCheckingSource(std::shared_ptr<ByteSource> inner, QString expectedHash, qint64 expectedSize)
      : inner_(std::move(inner)), expectedHash_(std::move(expectedHash)), expectedSize_(expectedSize) {
    crypto_hash_sha256_init(&state_);
  }

  // Hands on the inner source's chunks unchanged while adding them to the hash and the count. An
  // inner error passes through as it is; an empty optional means the end of the data and starts
  // the final comparison.
  QCoro::Task<DaemonResult<std::optional<QByteArray>>> next() override {
    auto reading = inner_->next();
    DaemonResult<std::optional<QByteArray>> chunk = co_await std::move(reading);
    if (!chunk.ok()) co_return chunk;
    if (chunk.value()) {
      const QByteArray& bytes = *chunk.value();
      crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<unsigned long long>(bytes.size()));
      seen_ += bytes.size();
      // A file that has grown is stopped before the surplus chunk is handed on. With 10 bytes
      // expected and chunks of 6 and 6, the second brings the count to 12 and fails.
      if (seen_ > expectedSize_) co_return fail(DaemonError::stateError(kChangedText));
      co_return chunk;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    // A shorter file shows only here, by its count; an edit that kept the length shows by its
    // hash. Failing in place of the end marker keeps the writer from seeing a complete stream.
    if (seen_ != expectedSize_ || hexOf(digest, sizeof digest) != expectedHash_) {
      co_return fail(DaemonError::stateError(kChangedText));
    }
    co_return chunk;
  }
  void cancel() override { inner_->cancel(); }

 private:
  std::shared_ptr<ByteSource> inner_;
  QString expectedHash_;
  qint64 expectedSize_;
  qint64 seen_ = 0;
  crypto_hash_sha256_state state_;
};

// Base and name joined by one "/": one trailing "/" of the base and one leading "/"
// of the name dropped.
QString joinRemote(QString base, QString name) {
  // "/srv/" and "/inbox" give "/srv/inbox". A base of "/" becomes empty here and still gives
  // "/inbox".
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
  return base + QLatin1Char('/') + name;
}

// Compares whole segments: "a/../b" is refused, while "a..b" is an ordinary name.
bool hasParentSegment(const QString& path) {
  for (const QString& part : path.split(QLatin1Char('/'))) {
    if (part == QLatin1String("..")) return true;
  }
  return false;
}

// Strictly inside `root` once links are resolved.
bool isInside(const QString& path, const QString& root) {
  if (root.isEmpty()) return false;
  // canonicalFilePath() is empty for a path that does not exist, so a missing file or root counts
  // as not inside.
  const QString file = QFileInfo(path).canonicalFilePath();
  const QString folder = QFileInfo(root).canonicalFilePath();
  // The added "/" keeps a sibling with the same beginning out: "/tmp/notes2/a" does not lie in
  // "/tmp/notes".
  return !file.isEmpty() && !folder.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

// The app's own copies of a confirmed drop go, with the folders made for them.
void deleteOwnCopies(const std::vector<PreparedDropItem>& items, const FileDropExecutionDeps& deps) {
  for (const PreparedDropItem& item : items) {
    for (const QString& root : {deps.outboxRoot, deps.notesRoot, deps.downloadsRoot}) {
      // Files outside the three roots are the user's own and are left alone.
      if (!isInside(item.localPath, root)) continue;
      const QString folder = QFileInfo(item.localPath).absolutePath();
      QFile::remove(item.localPath);
      // A file lying directly in the root has the root as its folder, which is not strictly inside
      // itself, so the root is not removed.
      if (isInside(folder, root)) QDir().rmdir(folder);  // only when empty
      break;
    }
  }
}

QString itemsText(int n) { return QStringLiteral("Dropped %1 item%2").arg(n).arg(n == 1 ? "" : "s"); }

}  // namespace

// Counts every item alike, whatever its size, and adds the sent share of the current one: 1 of 4
// items done and 50 of 100 bytes sent gives 1.5 / 4 = 0.375. With no items there is no fraction.
std::optional<double> FileDropExecutionProgress::fraction() const {
  if (totalItems == 0) return std::nullopt;
  // Covers empty files and reports made before any bytes are known, and avoids dividing by zero.
  if (itemBytesTotal < 1) return double(completedItems) / totalItems;
  return (completedItems + double(itemBytesSent) / double(itemBytesTotal)) / totalItems;
}

// The form sent to the hub. It leaves out the local path, and both name fields carry the name
// already cleaned by fileDropSafeName(). The content type is left out when unknown.
Json PreparedDropItem::toBatchItem() const {
  Json out = Json::object();
  out["itemId"] = json::toStd(itemId);
  out["kind"] = json::toStd(fileDropContentKindName(kind));
  out["originalDisplayName"] = json::toStd(filename);
  out["generatedFilename"] = json::toStd(filename);
  if (contentType) out["contentType"] = json::toStd(*contentType);
  out["sizeBytes"] = sizeBytes;
  out["contentHash"] = json::toStd(contentHash);
  return out;
}

// The form kept in the journal. Unlike the hub's, it has the local path, which ties the operation
// to the file on this device.
Json PreparedDropItem::toOutboxItem() const {
  Json out = Json::object();
  out["itemId"] = json::toStd(itemId);
  out["localPath"] = json::toStd(localPath);
  out["filename"] = json::toStd(filename);
  out["kind"] = json::toStd(fileDropContentKindName(kind));
  if (contentType) out["contentType"] = json::toStd(*contentType);
  out["sizeBytes"] = sizeBytes;
  out["contentHash"] = json::toStd(contentHash);
  return out;
}

// Reads the file once and takes size and hash from the same bytes, so the two agree with each
// other even if the file is changing. An empty file is valid, with size 0. The file is not copied:
// the item refers to the path and is read again when sent.
Result<PreparedDropItem, QString> preparedFromLocalFile(const QString& path, const QString& name,
                                                        FileDropContentKind kind,
                                                        const std::optional<QString>& contentType) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Left uninitialised because only the first `got` bytes of each read are used.
  QByteArray buffer(kHashChunk, Qt::Uninitialized);
  qint64 length = 0;
  for (;;) {
    const qint64 got = file.read(buffer.data(), buffer.size());
    if (got < 0) return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    if (got == 0) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                              static_cast<unsigned long long>(got));
    length += got;
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  PreparedDropItem item;
  // A fresh id on every call, so preparing the same file twice gives two different items.
  item.itemId = QStringLiteral("fdi-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  item.localPath = path;
  item.filename = fileDropSafeName(name);
  item.kind = kind;
  item.contentType = contentType;
  item.sizeBytes = length;
  item.contentHash = hexOf(digest, sizeof digest);
  return item;
}

FileDropExecutionService::FileDropExecutionService(FileDropExecutionDeps deps) : deps_(std::move(deps)) {}

// Walks the payload in order. Items of a kind that is not accepted are skipped without an error,
// so an empty list is a success here and the callers test for it. The first item that fails ends
// the whole preparation.
QCoro::Task<Result<std::vector<PreparedDropItem>, QString>> FileDropExecutionService::prepareItems(
    SharedDropPayload payload, bool acceptsFiles, bool acceptsText, FileDropProgress onProgress) {
  std::vector<PreparedDropItem> prepared;
  for (const SharedDropItem& item : payload.items) {
    if (item.kind == QLatin1String("file") && acceptsFiles) {
      QString path;
      QString name;
      std::optional<QString> type = item.contentType;
      // A file that already has a local path is used where it lies; otherwise the stage function
      // has to provide a local copy.
      if (item.localPath && !item.localPath->isEmpty()) {
        path = *item.localPath;
        name = fileDropSafeName(item.displayName.value_or(QString()));
      } else {
        if (!deps_.stage) co_return fail(QStringLiteral("Bad state: Shared file has no content URI"));
        auto staging = deps_.stage(item);
        Result<StagedSharedDropItem, QString> staged = co_await std::move(staging);
        if (!staged) co_return fail(staged.error());
        path = staged.value().localPath;
        name = fileDropSafeName(staged.value().displayName);
        // The staged type replaces the shared one only when there is one, so a type already known
        // is not lost.
        if (staged.value().contentType) type = staged.value().contentType;
      }
      Result<PreparedDropItem, QString> one = preparedFromLocalFile(path, name, FileDropContentKind::file, type);
      if (!one) co_return fail(one.error());
      prepared.push_back(std::move(one).value());
    } else if (item.kind == QLatin1String("text") && acceptsText) {
      auto preparing = prepareTextItems(payload, item, acceptsFiles, onProgress);
      Result<std::vector<PreparedDropItem>, QString> notes = co_await std::move(preparing);
      if (!notes) co_return fail(notes.error());
      for (PreparedDropItem& note : notes.value()) prepared.push_back(std::move(note));
    }
  }
  co_return prepared;
}

// Gives one or two items: the downloaded file, if the text is a single web address that leads to
// one, and then a Markdown note. The note is written in either case, so the address is kept even
// when the download succeeds.
QCoro::Task<Result<std::vector<PreparedDropItem>, QString>> FileDropExecutionService::prepareTextItems(
    SharedDropPayload payload, SharedDropItem item, bool acceptsFiles, FileDropProgress onProgress) {
  std::vector<PreparedDropItem> out;
  const QString text = item.text.value_or(QString()).trimmed();
  const bool single = isSingleWebAddress(text);
  std::optional<UrlDownloadCandidate> downloaded;
  // Without acceptsFiles the address is not fetched and goes into the note only.
  if (single && acceptsFiles) {
    if (onProgress) onProgress(FileDropExecutionProgress{QStringLiteral("Checking URL"), 0, 1, 0, 0});
    auto downloading = downloadUrlIfFile(text, deps_.downloadsRoot);
    downloaded = co_await std::move(downloading);
    // No download is not an error; the address is then filed as a plain note.
    if (downloaded) {
      Result<PreparedDropItem, QString> file = preparedFromLocalFile(downloaded->localPath, downloaded->filename,
                                                                     FileDropContentKind::file, downloaded->contentType);
      if (!file) co_return fail(file.error());
      out.push_back(std::move(file).value());
    }
  }
  std::optional<QString> title;
  // The hub's suggestion comes first. Without a hub or a suggestion the title is worked out
  // locally, so the note has one either way.
  if (deps_.hub) {
    auto asking = deps_.hub->suggestMarkdownTitle(text, item.subject, payload.sourcePackage);
    title = co_await std::move(asking);
  }
  if (!title) title = titleForSharedText(text, item.subject, single);
  const SharedTextNote note{
      .title = *title,
      .text = text,
      .receivedAt = payload.receivedAt,
      .sourcePackage = payload.sourcePackage,
      .download = downloaded,
  };
  // The folder is named after the payload id and the file after the title, both cleaned first
  // because they come from shared data. The folder level matters later: the sweep looks only at
  // folders inside the root.
  Result<QString, QString> written =
      writeSharedTextNote(deps_.notesRoot + QLatin1Char('/') + fileDropSafePathSegment(payload.payloadId),
                          slugifyFileDropFolder(*title) + QStringLiteral(".md"), markdownForSharedText(note));
  if (!written) co_return fail(written.error());
  // Size and hash are taken from the note as it lies on disk, since those are the bytes the
  // sending step compares.
  Result<PreparedDropItem, QString> prepared =
      preparedFromLocalFile(written.value(), QFileInfo(written.value()).fileName(),
                            single ? FileDropContentKind::url : FileDropContentKind::text, QStringLiteral("text/markdown"));
  if (!prepared) co_return fail(prepared.error());
  out.push_back(std::move(prepared).value());
  co_return out;
}

// Accepts both kinds and passes no progress callback, which prepareTextItems() allows for. Neither
// hub batch nor journal operation is created, and the local copies are not deleted here because
// the returned paths point to them.
QCoro::Task<Result<std::vector<PreparedUpload>, QString>> FileDropExecutionService::prepareUploads(SharedDropPayload payload) {
  auto preparing = prepareItems(std::move(payload), true, true, {});
  Result<std::vector<PreparedDropItem>, QString> prepared = co_await std::move(preparing);
  if (!prepared) co_return fail(prepared.error());
  if (prepared.value().empty()) co_return fail(QStringLiteral("Nothing in this share can be uploaded"));
  std::vector<PreparedUpload> uploads;
  for (const PreparedDropItem& item : prepared.value()) uploads.push_back({item.filename, item.sizeBytes, item.localPath});
  co_return uploads;
}

namespace {

// One drop's bookkeeping between its steps.
struct DropRun {
  QString machineId;
  QString operationId;
  QString destination;
  FileDropBatch batch;
  // Matched by index with the batch's items, so the order must not change once the batch is
  // accepted.
  std::vector<PreparedDropItem> items;
  FileDropProgress onProgress;
  QStringList remotePaths;
  QStringList writtenIds;  // hub ids of the items written in this run
  // Grows by one entry per written item and goes to the journal in full each time.
  Json dropped = Json::array();
};

// Looks the operation up anew on each call, so a cancel made while a transfer is waiting is
// noticed. No journal or an unknown id counts as not cancelled.
bool isCancelledIn(OperationJournalNotifier* journal, const QString& id) {
  if (!journal) return false;
  const UserOperation* op = journal->state().find(id);
  return op && op->status == UserOperationStatus::cancelled;
}

// The first free remote path for the name, of name, name-2 ... name-100, else the
// name with the time; a stat that fails fails the item rather than risk replacing a
// file.
QCoro::Task<Result<QString, QString>> freeRemotePath(std::shared_ptr<DaemonFileService> files, QString destination,
                                                     QString filename) {
  const QString name = fileDropSafeName(filename);
  // Asks the remote side one candidate at a time and takes the first that does not exist. If
  // "a.txt" is taken, the second round asks for its "-2" form.
  for (int n = 1; n <= kFileDropNameCandidates; ++n) {
    const QString candidate = joinRemote(destination, fileDropCandidate(name, n));
    auto statting = files->stat(candidate);
    DaemonResult<DaemonFileStatResult> stat = co_await std::move(statting);
    if (!stat.ok()) co_return fail(stat.error().message);
    if (!stat.value().exists) co_return candidate;
  }
  const auto [stem, extension] = fileDropStemAndExtension(name);
  co_return joinRemote(destination, stem + QLatin1Char('-') + QString::number(Clock::current().wallMillis()) + extension);
}

}  // namespace

// Prepares the items, records the batch with the hub, opens the journal operation and then sends
// one item at a time. Failures before the journal entry return at once. Later ones are gathered in
// `failure`, so that journal and hub are both told before the method returns. Items already
// written stay on the remote machine when a later one fails.
QCoro::Task<Result<FileDropExecutionResult, QString>> FileDropExecutionService::dropPayload(
    QString machineId, FileDropProgress onProgress, SharedDropPayload payload, QString basePath, QString folderSlug,
    FileDropSet set) {
  // The hub names both; neither may steer the write out of the base folder.
  const QString slug = slugifyFileDropFolder(folderSlug);
  // Refused before anything is downloaded, written or recorded. The base is rejected, not
  // rewritten, whereas the folder name is always used in its slug form.
  if (hasParentSegment(basePath)) co_return fail(QStringLiteral("Unsafe destination folder"));

  // Copied out first, because the payload is moved into prepareItems() on the next line.
  const std::optional<QString> sourcePackage = payload.sourcePackage;
  auto preparing = prepareItems(std::move(payload), set.acceptsFiles, set.acceptsText, onProgress);
  Result<std::vector<PreparedDropItem>, QString> prepared = co_await std::move(preparing);
  if (!prepared) co_return fail(prepared.error());
  if (prepared.value().empty()) co_return fail(QStringLiteral("Nothing in this share can be filed under ") + set.name);

  DropRun run;
  run.machineId = machineId;
  run.items = std::move(prepared).value();
  run.onProgress = std::move(onProgress);
  run.destination = joinRemote(basePath, slug);
  qint64 totalBytes = 0;
  Json batchItems = Json::array();
  QStringList names;
  Json outboxItems = Json::array();
  // Builds both lists in one pass, so the hub and the journal describe the same items in the same
  // order.
  for (const PreparedDropItem& item : run.items) {
    totalBytes += item.sizeBytes;
    batchItems.push_back(item.toBatchItem());
    outboxItems.push_back(item.toOutboxItem());
    names << item.filename;
  }

  std::optional<FileDropBatch> batch;
  if (deps_.hub) {
    auto accepting = deps_.hub->acceptBatch(FileDropBatchRequest{
        .setId = set.setId,
        .selectedMachineId = machineId,
        .selectedBasePath = basePath,
        .selectedFolderSlug = slug,
        .items = std::move(batchItems),
        .sourcePackage = sourcePackage,
    });
    RecordResult<std::optional<FileDropBatch>> accepted = co_await std::move(accepting);
    if (!accepted) co_return fail(accepted.error().describe());
    batch = accepted.value();
  }
  // Also reached when there is no hub: without a recorded batch nothing is sent.
  if (!batch) co_return fail(QStringLiteral("Could not record the file-drop intent in Parlmoth"));
  run.batch = *batch;
  if (!deps_.journal) co_return fail(QStringLiteral("Bad state: No operation journal"));
  // The journal's own id, not the batch id, is what later status changes and the cancel check use.
  run.operationId = deps_.journal->acceptFileDrop(run.batch.batchId, machineId, run.destination, names, outboxItems,
                                                  set.setId, set.name, totalBytes)
                        .id;
  deps_.journal->markSending(run.operationId);

  const int n = static_cast<int>(run.items.size());
  // Refers to `run` by reference, which holds because the run lives in this coroutine's frame
  // until every transfer has been awaited.
  const auto report = [&run](QString message, int done, qint64 sent, qint64 total) {
    if (run.onProgress) run.onProgress(FileDropExecutionProgress{std::move(message), done, static_cast<int>(run.items.size()), sent, total});
  };
  OperationJournalNotifier* journal = deps_.journal;
  const QString operationId = run.operationId;
  // Holds the journal pointer and the id by value. The same check is used between items and handed
  // to the write, so a cancel can also stop a transfer halfway.
  const auto cancelled = [journal, operationId] { return isCancelledIn(journal, operationId); };

  QString failure;
  try {
    if (deps_.ensureSession) {
      auto settingUp = deps_.ensureSession(machineId);
      co_await std::move(settingUp);
    }
    // Fetched after the session is set up. A missing service is treated like an unavailable one.
    std::shared_ptr<DaemonFileService> files = deps_.fileService ? deps_.fileService() : nullptr;
    bool available = false;
    if (files) {
      auto ensuring = files->ensureAvailable();
      available = co_await std::move(ensuring);
    }
    if (!available) {
      failure = QStringLiteral("Bad state: File channel unavailable for selected machine");
    } else {
      // The result of mkdir is not looked at; only an exception from it would end the drop here.
      auto making = files->mkdir(run.destination);
      (void)co_await std::move(making);
    }
    for (int i = 0; failure.isEmpty() && i < n; ++i) {
      if (cancelled()) {
        failure = kCancelledText;
        break;
      }
      const PreparedDropItem& item = run.items[static_cast<std::size_t>(i)];
      // The hub's id is preferred and found by position. If the batch came back with fewer items,
      // the local id stands in, which also keeps the index in range.
      const QString hubId = i < static_cast<int>(run.batch.items.size()) ? run.batch.items[static_cast<std::size_t>(i)].itemId
                                                                         : item.itemId;
      const QString dropping = QStringLiteral("Dropping ") + item.filename;
      report(dropping, i, 0, 0);
      // Chosen just before each write, so items earlier in the same drop are already there: two
      // files named "a.txt" end up under different names.
      auto choosing = freeRemotePath(files, run.destination, item.filename);
      Result<QString, QString> remotePath = co_await std::move(choosing);
      if (!remotePath) {
        failure = remotePath.error();
        break;
      }
      // The temporary file lies in the destination folder itself, so the final rename stays within
      // one directory. The time in its name keeps separate attempts apart.
      const QString tempPath = run.destination + QStringLiteral("/.wendrake-drop-") +
                               QString::number(Clock::current().wallMillis()) + QLatin1Char('-') +
                               fileDropSafeName(item.filename) + QStringLiteral(".tmp");
      // Wraps the local file so that its content is compared with the prepared hash and size
      // during the transfer.
      auto source = std::make_shared<HashCheckingSource>(ByteSource::fromLocalFile(item.localPath, 0), item.contentHash,
                                                         item.sizeBytes);
      auto writing = files->writeStreamAtomic(
          remotePath.value(), source, [&report, dropping, i](qint64 sent, qint64 total) { report(dropping, i, sent, total); },
          tempPath, item.sizeBytes, cancelled);
      DaemonResult<void> written = co_await std::move(writing);
      if (!written.ok()) {
        // A cancel during the transfer arrives as an error and is turned into the shared marker
        // text.
        failure = written.error().isCancelled() ? kCancelledText : written.error().message;
        break;
      }
      run.remotePaths << remotePath.value();
      // Noted before the journal and hub calls below: if one of them throws, this item is still
      // not reported to the hub as failed.
      run.writtenIds << hubId;
      run.dropped.push_back(Json{{"itemId", json::toStd(hubId)},
                                 {"filename", json::toStd(item.filename)},
                                 {"remotePath", json::toStd(remotePath.value())},
                                 {"sizeBytes", item.sizeBytes}});
      journal->updatePayload(run.operationId, Json{{"droppedItems", run.dropped}});
      const std::optional<QString> route = deps_.connectedRoute ? deps_.connectedRoute() : std::nullopt;
      // Decided per item after its write, as the route can change during a drop. A route
      // containing "hub" in any letter case counts as proxied; another route, or none, counts as
      // direct.
      const FileDropTransportMode mode = route && route->toLower().contains(QLatin1String("hub"))
                                             ? FileDropTransportMode::hubProxy
                                             : FileDropTransportMode::directDaemon;
      // The answer is ignored: the file is already in place, so a hub that returns false does not
      // fail the drop.
      if (deps_.hub) {
        auto reporting = deps_.hub->recordItemDropped(run.batch.batchId, hubId, remotePath.value(), item.sizeBytes,
                                                      item.contentHash, mode);
        (void)co_await std::move(reporting);
      }
    }
  } catch (const std::exception& e) {
    // Only the text is kept here, because C++ does not allow co_await inside a catch handler; the
    // hub is told further down.
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }

  if (failure.isEmpty()) {
    journal->markConfirmed(run.operationId);
    report(itemsText(n), n, 0, 0);
    // Comes after the confirmation, so the copies still exist as long as the journal shows the
    // drop as open. After a failure they are kept.
    deleteOwnCopies(run.items, deps_);
    co_return FileDropExecutionResult{run.remotePaths};
  }
  // A cancel from the journal stays a cancel there; what was not written is reported
  // as cancelled.
  const bool byUser = failure == kCancelledText || cancelled();
  if (byUser) {
    failure = kCancelledText;
  } else {
    journal->markFailed(run.operationId, failure);
  }
  for (const FileDropBatchItem& item : run.batch.items) {
    // If the first of three items was written and the second failed, the hub receives the second's
    // error for both the second and the third. Items it already held as dropped are passed over.
    if (item.status == FileDropItemStatus::dropped || run.writtenIds.contains(item.itemId) || !deps_.hub) continue;
    auto reporting = deps_.hub->recordItemFailed(run.batch.batchId, item.itemId, failure);
    (void)co_await std::move(reporting);
  }
  co_return fail(failure);
}

// Fills in the three folders only. The caller must still set the hub and the journal, without
// which dropPayload() fails, and a stage function for files that have no local path.
FileDropExecutionDeps fileDropFolders() {
  FileDropExecutionDeps deps;
  deps.outboxRoot = AppFolders::applicationSupport() + QStringLiteral("/file-drop-outbox");
  deps.notesRoot = AppFolders::temporary() + QStringLiteral("/wendrake-shares");
  deps.downloadsRoot = AppFolders::temporary() + QStringLiteral("/wendrake-url-drops");
  return deps;
}

// Removes folders left by drops that failed or were never finished. Age is judged by the folder's
// own modification time, and files lying directly in a root are not touched.
void sweepStaleFileDropCopies(const FileDropExecutionDeps& deps) {
  const qint64 cutoff = Clock::current().wallMillis() - kStaleCopyAgeMs;
  for (const QString& root : {deps.outboxRoot, deps.notesRoot, deps.downloadsRoot}) {
    // An empty path makes QDir use the current directory, whose old folders would then be deleted.
    if (root.isEmpty()) continue;
    // "." and ".." must stay out, or the removal would reach the root itself and its parent. Links
    // are skipped, so a linked folder is not taken for one of the app's own.
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& folder : folders) {
      if (folder.lastModified().toMSecsSinceEpoch() < cutoff) QDir(folder.absoluteFilePath()).removeRecursively();
    }
  }
}

}  // namespace wendrake
