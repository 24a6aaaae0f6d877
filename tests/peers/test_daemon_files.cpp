/*
 * Serves file requests against a real directory tree and bends the answers by the faults a test
 * has set. A request enters through serve, which records it, applies the stall and forced-error
 * faults, and otherwise hands it to answer for the actual file work. Paths pass through resolve
 * before the disk is touched, and one that leaves the root is refused with EACCES. The byte
 * counters and the one-shot faults are kept between requests, so the order in which requests
 * arrive decides which of them a fault hits.
 */
#include "tests/peers/test_daemon_files.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendrake::peers {
namespace {

Json fileError(const QString& op, int code) {
  return Json{{"type", "FileError"}, {"op", op.toStdString()}, {"message", osErrorText(code).toStdString()}};
}

Json entryMap(const QFileInfo& info) {
  return Json{{"name", info.fileName().toStdString()},
              {"path", info.absoluteFilePath().toStdString()},
              {"size", info.isDir() ? 0 : info.size()},
              {"modified_ms", info.lastModified().toMSecsSinceEpoch()},
              {"is_dir", info.isDir()}};
}

// The table defines which types are served: a type missing here gives an empty string, which
// serves() takes as "not a file request".
QString opOf(const QString& type) {
  static const std::map<QString, QString> ops = {
      {"FileList", "list"},     {"FileRecent", "recent"}, {"FileStat", "stat"},     {"FileRead", "read"},
      {"FileWrite", "write"},   {"FileDelete", "delete"}, {"FileRename", "rename"}, {"FileMkdir", "mkdir"},
      {"FilePreview", "preview"}};
  auto it = ops.find(type);
  return it == ops.end() ? QString() : it->second;
}

// The request's "data" where it lies in the map.
QByteArrayView bytesOf(const Json& request) {
  // The view points into the request, so it is valid only as long as that request lives. Missing
  // or non-binary data gives an empty view.
  const Json* data = json::member(request, "data");
  if (!data || !data->is_binary()) return {};
  const auto& bin = data->get_binary();
  return QByteArrayView(reinterpret_cast<const char*>(bin.data()), static_cast<qsizetype>(bin.size()));
}

// A missing or non-integer value reads as 0, so callers can't tell it from a 0 that was sent.
qint64 intOf(const Json& request, const char* key) {
  const Json* v = json::member(request, key);
  return v && v->is_number_integer() ? v->get<qint64>() : 0;
}

}  // namespace

QString osErrorText(int code) {
  return QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(" (os error ") + QString::number(code) +
         QLatin1Char(')');
}

DaemonFileServer::DaemonFileServer(QString root, QString home)
    : root_(QDir::cleanPath(root)), home_(home.isEmpty() ? QDir::cleanPath(root) : QDir::cleanPath(home)) {
  // The folder has to exist before the next line, since canonicalFilePath() returns an empty
  // string for a path that does not exist.
  QDir().mkpath(home_);
  canonicalRoot_ = QFileInfo(root_).canonicalFilePath();
}

// Turns a requested path into an absolute one and checks it against the root. "~" and relative
// paths start at the home, so an empty path names the home itself. The cleaned path is returned,
// not the canonical one, so answers show the path as it was asked for.
std::optional<QString> DaemonFileServer::resolve(const QString& path) const {
  QString p = path;
  if (p == QLatin1String("~")) {
    p = home_;
  } else if (p.startsWith(QLatin1String("~/"))) {
    p = home_ + p.mid(1);
  } else if (!QDir::isAbsolutePath(p)) {
    p = home_ + QLatin1Char('/') + p;
  }
  const QString clean = QDir::cleanPath(p);
  // Links are followed as far as the path exists: the canonical form decides.
  QString existing = clean;
  QString rest;
  // A path about to be created has no canonical form yet, so missing tail parts are moved to rest
  // until an existing ancestor is found. With root "/tmp/r" and "/tmp/r/new/a.txt", where "new" is
  // missing, existing ends as "/tmp/r" and rest as "/new/a.txt".
  while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
    const int slash = existing.lastIndexOf(QLatin1Char('/'));
    rest = existing.mid(slash) + rest;
    existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
  }
  const QString canonical = QFileInfo(existing).canonicalFilePath() + rest;
  // The added slash keeps a neighbour such as "/tmp/rx" from passing as a child of "/tmp/r".
  if (canonical != canonicalRoot_ && !canonical.startsWith(canonicalRoot_ + QLatin1Char('/'))) return std::nullopt;
  return clean;
}

bool DaemonFileServer::serves(const QString& type) const { return !opOf(type).isEmpty(); }

std::vector<DaemonFileRequest> DaemonFileServer::requestsOfType(const QString& type) const {
  std::vector<DaemonFileRequest> out;
  for (const DaemonFileRequest& r : requests_)
    if (r.type == type) out.push_back(r);
  return out;
}

// Walks the whole tree at each call, so the sum reflects files that a test changed directly on
// disk too. Hidden files count, symbolic links do not.
qint64 DaemonFileServer::usedBytes() const {
  qint64 used = 0;
  QDirIterator it(root_, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    used += it.fileInfo().size();
  }
  return used;
}

DaemonFileOutcome DaemonFileServer::serve(const Json& request) { return serve(request, bytesOf(request)); }

DaemonFileOutcome DaemonFileServer::serve(const Json& request, QByteArrayView writeData) {
  DaemonFileOutcome outcome;
  const QString type = json::readQString(request, "type").value_or(QString());
  if (!serves(type)) return outcome;
  // Bytes passed with any other type are ignored, so they neither appear in the record nor slow
  // the answer.
  const QByteArrayView data = type == QLatin1String("FileWrite") ? writeData : QByteArrayView();
  // Recorded before the faults apply, so stalled, failed and dropped requests are in the list too.
  requests_.push_back({.type = type,
                       .path = json::readQString(request, type == QLatin1String("FileRename") ? "from" : "path").value_or(QString()),
                       .offset = intOf(request, "offset"),
                       .length = type == QLatin1String("FileWrite") ? data.size() : intOf(request, "max_bytes")});
  if (faults_.stallNext == type) {
    faults_.stallNext.reset();
    return outcome;
  }
  Json out;
  // A forced error takes the place of the file work, so the disk stays as it was. With a failCount
  // of 3 the counter goes 2, 1, 0, and the third failure removes both entries; without a count the
  // first failure removes the entry.
  if (auto failing = faults_.failNext.find(type); failing != faults_.failNext.end()) {
    out = fileError(opOf(type), failing->second);
    const auto counted = faults_.failCount.find(type);
    const bool more = counted != faults_.failCount.end() && --counted->second > 0;
    if (!more) {
      faults_.failNext.erase(failing);
      if (counted != faults_.failCount.end()) faults_.failCount.erase(counted);
    }
  } else {
    out = answer(type, request, data, outcome);
  }
  // A dropped request leaves without answer or delay; the Json returned with it is empty.
  if (outcome.drop) return outcome;
  if (const Json* id = json::member(request, "request_id")) out["request_id"] = *id;
  // Write data coming in and read or preview data going out both count as carried bytes.
  qint64 carried = data.size();
  if (const Json* d = json::member(out, "data"); d && d->is_binary()) carried += static_cast<qint64>(d->get_binary().size());
  outcome.delay = faults_.answerDelay;
  // At 100000 bytes per second, 50000 carried bytes add 500 ms to the fixed delay. A rate of zero
  // or less is ignored, which also avoids dividing by zero.
  if (faults_.bytesPerSecond && *faults_.bytesPerSecond > 0) outcome.delay += Millis(carried * 1000 / *faults_.bytesPerSecond);
  outcome.answer = std::move(out);
  return outcome;
}

// Does the file work for one type and returns the result or a "FileError"; serve adds the request
// id. The outcome is touched only to set drop.
Json DaemonFileServer::answer(const QString& type, const Json& request, QByteArrayView data, DaemonFileOutcome& outcome) {
  const QString op = opOf(type);
  const auto resolveKey = [&](const char* key) { return resolve(json::readQString(request, key).value_or(QString())); };
  if (type == QLatin1String("FileRename")) {
    const std::optional<QString> from = resolveKey("from");
    const std::optional<QString> to = resolveKey("to");
    if (!from || !to) return fileError(op, EACCES);
    // POSIX rename replaces an existing target file without asking.
    if (::rename(QFile::encodeName(*from).constData(), QFile::encodeName(*to).constData()) != 0) return fileError(op, errno);
    return Json{{"type", "FileRenameResult"}, {"to", to->toStdString()}};
  }
  const std::optional<QString> resolved = resolveKey("path");
  if (!resolved) return fileError(op, EACCES);
  const QString path = *resolved;
  const QByteArray native = QFile::encodeName(path);
  if (type == QLatin1String("FileStat")) {
    struct stat st {};
    const bool exists = ::stat(native.constData(), &st) == 0;
    // A missing file is a normal answer with "exists" false; other failures, such as a file used
    // as a folder (ENOTDIR), are errors.
    if (!exists && errno != ENOENT) return fileError(op, errno);
    const QFileInfo info(path);
    return Json{{"type", "FileStatResult"}, {"path", path.toStdString()}, {"size", exists ? qint64(st.st_size) : 0},
                {"modified_ms", exists ? info.lastModified().toMSecsSinceEpoch() : 0},
                {"is_dir", exists && S_ISDIR(st.st_mode)}, {"exists", exists}};
  }
  if (type == QLatin1String("FileList")) {
    struct stat st {};
    // QDir gives just an empty list for a missing folder or a plain file, so stat and the
    // directory check supply the error codes first.
    if (::stat(native.constData(), &st) != 0) return fileError(op, errno);
    if (!S_ISDIR(st.st_mode)) return fileError(op, ENOTDIR);
    Json entries = Json::array();
    for (const QFileInfo& info : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
      entries.push_back(entryMap(info));
    return Json{{"type", "FileListResult"}, {"path", path.toStdString()}, {"home", home_.toStdString()}, {"entries", entries}};
  }
  if (type == QLatin1String("FileRead")) {
    const int fd = ::open(native.constData(), O_RDONLY);
    if (fd < 0) return fileError(op, errno);
    struct stat st {};
    ::fstat(fd, &st);
    // Opening a directory read-only succeeds on POSIX, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fileError(op, EISDIR);
    }
    const qint64 offset = intOf(request, "offset");
    const qint64 max = std::max<qint64>(0, intOf(request, "max_bytes"));
    const qint64 end = faults_.readsEndAt ? std::min<qint64>(*faults_.readsEndAt, st.st_size) : qint64(st.st_size);
    // Sized to what can be read: with 10 bytes in the file, offset 8 and max 4 give 2, and offset
    // 12 gives 0, which skips pread and answers with end of file.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<qint64>(0, std::min<qint64>(max, end - offset))));
    ssize_t n = bytes.empty() ? 0 : ::pread(fd, bytes.data(), bytes.size(), offset);
    // Saved now because close may overwrite errno.
    const int readErrno = errno;
    ::close(fd);
    if (n < 0) return fileError(op, readErrno);
    // The resize below fills the bytes beyond those read with zeros.
    if (faults_.endlessReads) n = static_cast<ssize_t>(max);
    bytes.resize(static_cast<std::size_t>(n));
    // With a limit of 100 and 60 bytes sent, a read of 50 would make 110 and drops the connection,
    // while one of 40 still goes out. The dropped bytes are not added to the counter.
    if (faults_.dropAfterReadBytes && readBytesSent_ + n > *faults_.dropAfterReadBytes) {
      faults_.dropAfterReadBytes.reset();
      outcome.drop = true;
      return {};
    }
    readBytesSent_ += n;
    return Json{{"type", "FileReadResult"}, {"path", path.toStdString()}, {"offset", offset},
                {"data", Json::binary(std::move(bytes))}, {"eof", !faults_.endlessReads && offset + n >= end}, {"size", qint64(st.st_size)}};
  }
  if (type == QLatin1String("FileWrite")) {
    // Checked before the file is opened, so the write that triggers the drop stores nothing.
    if (faults_.dropAfterWriteBytes && writeBytesSeen_ + data.size() >= *faults_.dropAfterWriteBytes) {
      faults_.dropAfterWriteBytes.reset();
      outcome.drop = true;
      return {};
    }
    // Counts bytes received, including those of writes that fail further down.
    writeBytesSeen_ += data.size();
    const Json* createDirs = json::member(request, "create_dirs");
    if (createDirs && createDirs->is_boolean() && createDirs->get<bool>()) QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return fileError(op, errno);
    const qint64 offset = intOf(request, "offset");
    qint64 allowed = data.size();
    if (faults_.diskBudget) {
      struct stat st {};
      ::fstat(fd, &st);
      // Overwriting existing bytes costs nothing. With a budget of 100, 90 used and a 20-byte
      // file, 30 bytes at offset 10 grow it by 20, which is 10 too many, so 20 bytes are stored.
      const qint64 growth = std::max<qint64>(0, offset + data.size() - qint64(st.st_size));
      const qint64 over = usedBytes() + growth - *faults_.diskBudget;
      if (over > 0) allowed = std::max<qint64>(0, data.size() - over);
    }
    const ssize_t n = allowed > 0 ? ::pwrite(fd, data.constData(), static_cast<std::size_t>(allowed), offset) : 0;
    const int writeErrno = errno;
    ::close(fd);
    if (n < 0) return fileError(op, writeErrno);
    // The part that fitted stays in the file; the answer carries the error and no byte count.
    if (allowed < data.size()) return fileError(op, ENOSPC);
    return Json{{"type", "FileWriteResult"}, {"path", path.toStdString()}, {"bytes_written", qint64(n)}};
  }
  if (type == QLatin1String("FileDelete")) {
    struct stat st {};
    // lstat looks at a link itself, so deleting a link removes it and leaves its target alone.
    if (::lstat(native.constData(), &st) != 0) {
      if (errno == ENOENT) return Json{{"type", "FileDeleteResult"}, {"deleted", false}};
      return fileError(op, errno);
    }
    const bool ok = S_ISDIR(st.st_mode) ? QDir(path).removeRecursively() : ::unlink(native.constData()) == 0;
    if (!ok) return fileError(op, errno);
    return Json{{"type", "FileDeleteResult"}, {"deleted", true}};
  }
  if (type == QLatin1String("FileMkdir")) {
    // An existing folder counts as success. mkpath reports only true or false, so EACCES stands
    // for whatever went wrong.
    if (!QDir().mkpath(path)) return fileError(op, EACCES);
    return Json{{"type", "FileMkdirResult"}, {"path", path.toStdString()}};
  }
  if (type == QLatin1String("FileRecent")) {
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return fileError(op, errno);
    // A direct child has depth 1, so a missing max_depth, read as 0, finds nothing.
    const int maxDepth = static_cast<int>(std::max<qint64>(0, intOf(request, "max_depth")));
    const qint64 maxFiles = std::max<qint64>(0, intOf(request, "max_files"));
    const Json* hidden = json::member(request, "include_hidden");
    const Json* ignored = json::member(request, "include_gitignored");
    // Both switches default to true when missing or not a boolean.
    const bool withHidden = !hidden || !hidden->is_boolean() || hidden->get<bool>();
    const bool withIgnored = !ignored || !ignored->is_boolean() || ignored->get<bool>();
    std::vector<QFileInfo> found;
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      // Filtering on the relative path keeps a dot folder above the searched one from hiding
      // everything. "a/.cache/x" has depth 3 and is left out when hidden files are unwanted,
      // because of its middle part.
      const QString relative = QDir(path).relativeFilePath(it.filePath());
      const QStringList parts = relative.split(QLatin1Char('/'));
      if (parts.size() > maxDepth) continue;
      // Repository internals are left out at any depth, even when hidden files are wanted.
      if (parts.contains(QStringLiteral(".git"))) continue;
      if (!withHidden && std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p.startsWith(u'.'); })) continue;
      if (it.fileInfo().isFile()) found.push_back(it.fileInfo());
    }
    if (!withIgnored && !found.empty()) {
      QProcess git;
      git.start(QStringLiteral("git"), {QStringLiteral("-C"), path, QStringLiteral("check-ignore"), QStringLiteral("--stdin")});
      QByteArray names;
      for (const QFileInfo& f : found) names += QFile::encodeName(f.absoluteFilePath()) + '\n';
      git.write(names);
      // git reads names until end of input, so the channel must be closed for it to finish. If it
      // prints nothing, for instance outside a repository, no file is removed from the list.
      git.closeWriteChannel();
      git.waitForFinished(5000);
      const QStringList ignoredPaths = QString::fromLocal8Bit(git.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
      std::erase_if(found, [&](const QFileInfo& f) { return ignoredPaths.contains(f.absoluteFilePath()); });
    }
    // Newest first, and before the cut below, so that max_files keeps the most recent ones.
    std::sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    Json entries = Json::array();
    for (const QFileInfo& f : found) {
      if (static_cast<qint64>(entries.size()) >= maxFiles) break;
      entries.push_back(entryMap(f));
    }
    return Json{{"type", "FileRecentResult"}, {"entries", entries}};
  }
  if (type == QLatin1String("FilePreview")) {
    // The type still counts as served when previews are off: the request is recorded and answered
    // with an error instead of silence.
    if (!previews_) return fileError(op, ENOSYS);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return fileError(op, errno);
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid()) return fileError(op, EINVAL);
    // At least 1 by 1, so missing limits shrink the image to a tiny one instead of giving an empty
    // box.
    const QSize box(static_cast<int>(std::max<qint64>(1, intOf(request, "max_width"))),
                    static_cast<int>(std::max<qint64>(1, intOf(request, "max_height"))));
    // Only shrinks: 400x200 in a 100x100 box becomes 100x50, while a smaller image keeps its size
    // and is still sent as PNG.
    if (size.width() > box.width() || size.height() > box.height()) reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) return fileError(op, EINVAL);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The size of the file in bytes, not the dimensions of the image.
    return Json{{"type", "FilePreviewResult"}, {"original_size", qint64(st.st_size)},
                {"data", Json::binary(std::vector<std::uint8_t>(png.begin(), png.end()))}};
  }
  // Reached only when a type is added to the table in opOf without a branch here.
  return fileError(op, ENOSYS);
}

}  // namespace wendrake::peers
