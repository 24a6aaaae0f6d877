/*
 * Keeps the audio of one capture in a file and serves it back by chunk number or as a WAV export.
 * append records a chunk's offset and length, gathers its bytes in pending_ and keeps the chunk in
 * the hot window; writePending moves a full batch to the file. chunkAt looks in the hot window,
 * then in the read-ahead block, then in the file. The file can lag behind the accepted bytes, so
 * file reads and exports flush first. The spool object has no lock of its own, so calls on one
 * spool must not overlap.
 */
#include "asr_client/src/audio_spool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "runtime/clock/clock.h"

namespace wendrake::asr {
namespace {

// Writes are gathered to about this much before they reach the file.
constexpr qsizetype kWriteBatchBytes = 64 * 1024;
// Reads from the file take this much at once.
constexpr qint64 kReadAheadBytes = 64 * 1024;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// A write may take fewer bytes than asked, so the loop moves on by what was taken. An interrupted
// call is repeated; after another failure errno still holds the cause for the caller's message.
bool writeAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

// A real folder (not a link) owned by this user, with no access for others.
bool isPrivateFolder(const QByteArray& path) {
  struct stat st {};
  // lstat describes a link itself, not its target, so a link to a folder fails the S_ISDIR test
  // below.
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Open permissions on our own folder are tightened rather than refused: 0755 & 077 leaves 055,
  // so chmod runs, and the folder is turned down only if that fails.
  if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}

// One private fallback folder per parent for the life of the process.
QString privateFallback(const QString& parent) {
  static std::mutex lock;
  static std::map<QString, QString> made;
  const std::lock_guard guard(lock);
  // The remembered folder is checked again on each use, because it may have been deleted or
  // replaced since; in that case a new one takes its place in the map.
  if (auto it = made.find(parent); it != made.end() && isPrivateFolder(native(it->second))) return it->second;
  QByteArray pattern = native(parent + QStringLiteral("/asr_spool-XXXXXX"));
  // mkdtemp creates the folder with mode 0700 and writes the chosen name over the X characters, so
  // pattern holds the real path afterwards. On failure the empty path tells open to raise.
  if (!::mkdtemp(pattern.data())) return {};
  const QString path = QFile::decodeName(pattern);
  made[parent] = path;
  return path;
}

}  // namespace

AudioSpool::AudioSpool(QString path, int writeFd) : path_(std::move(path)), writeFd_(writeFd) {
  // One buffer for the life of the spool: growing it anew for every batch cost more
  // than the writes.
  pending_.reserve(2 * kWriteBatchBytes);
}

AudioSpool::~AudioSpool() { dispose(); }

QString AudioSpool::spoolDir(const QString& parent) {
  return (parent.isEmpty() ? QDir::tempPath() : parent) + QStringLiteral("/asr_spool");
}

SpoolFolder AudioSpool::resolveFolder(const QString& parentIn) {
  const QString parent = parentIn.isEmpty() ? QDir::tempPath() : parentIn;
  const QString dir = spoolDir(parent);
  const QByteArray path = native(dir);
  // mkdir below creates just the last level, so the parent must exist first.
  QDir().mkpath(parent);
  // EEXIST is not a failure here: whatever already has the name goes on to the isPrivateFolder
  // check.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    return {.path = privateFallback(parent), .fallbackReason = QString::fromStdString(errnoText("mkdir"))};
  }
  if (isPrivateFolder(path)) return {.path = dir, .fallbackReason = {}};
  return {.path = privateFallback(parent),
          .fallbackReason = QStringLiteral("asr_spool is not a private folder of this user")};
}

QString AudioSpool::fileNameFor(const QString& id) {
  QString name = id;
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                      u == '_' || u == '-';
    // Path separators are replaced too, so an id cannot lead out of the folder: "a/b:1" becomes
    // "a_b_1.pcm".
    if (!keep) c = QLatin1Char('_');
  }
  return name + QStringLiteral(".pcm");
}

std::unique_ptr<AudioSpool> AudioSpool::open(const QString& id, const QString& parent) {
  const SpoolFolder folder = resolveFolder(parent);
  if (folder.path.isEmpty()) throw std::runtime_error("no private spool folder");
  const QString path = folder.path + QLatin1Char('/') + fileNameFor(id);
  const QByteArray p = native(path);
  // A leftover of the same name (or a link planted under it) is removed, never followed.
  ::unlink(p.constData());
  // O_EXCL makes the call fail if something takes the name between the unlink and here, instead of
  // opening that entry.
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(errnoText("open spool"));
  return std::unique_ptr<AudioSpool>(new AudioSpool(path, fd));
}

std::optional<std::uint64_t> AudioSpool::append(const QByteArray& chunk) {
  if (disposed_ || atCeiling_) return std::nullopt;
  const qint64 n = chunk.size();
  // A chunk that would pass the ceiling is refused whole, and the flag stays set, so smaller later
  // chunks are refused as well. Reaching the limit exactly is allowed: 16 MiB is 16777216 bytes,
  // or 524288 ms of audio.
  if (spooledBytes_ + n > kMaxSpoolBytes) {
    atCeiling_ = true;
    return std::nullopt;
  }
  // Numbering starts at 0, and the number doubles as the index into offsets_ and lengths_, so both
  // vectors must grow together.
  const std::uint64_t seq = offsets_.size();
  offsets_.push_back(spooledBytes_);
  lengths_.push_back(qint32(n));
  pending_.append(chunk);
  spooledBytes_ += n;
  // With chunks of 3200 bytes the 21st triggers the write, as 20 make 64000 bytes and 21 make
  // 67200, past the 65536 limit.
  if (pending_.size() >= kWriteBatchBytes) writePending();
  hot_.push_back({seq, chunk});
  hotBytes_ += n;
  // The newest chunk stays even when it alone exceeds the limit, so the window is not emptied
  // here.
  while (hot_.size() > 1 && hotBytes_ > kHotLimitBytes) {
    hotBytes_ -= hot_.front().bytes.size();
    hot_.pop_front();
  }
  return seq;
}

std::optional<QByteArray> AudioSpool::hotChunk(std::uint64_t seq) const {
  // Numbers before the window are turned away first, because the unsigned subtraction below would
  // wrap. With 10 at the front, 12 gives index 2.
  if (hot_.empty() || seq < hot_.front().seq) return std::nullopt;
  const std::uint64_t index = seq - hot_.front().seq;
  if (index >= hot_.size()) return std::nullopt;
  return hot_[std::size_t(index)].bytes;
}

void AudioSpool::writePending() {
  if (pending_.isEmpty() || writeFd_ < 0) return;
  const bool ok = writeAll(writeFd_, pending_.constData(), pending_.size());
  pending_.resize(0);  // keeps the capacity
  if (!ok) throw std::runtime_error(errnoText("write spool"));
}

void AudioSpool::flush() {
  if (disposed_) return;
  writePending();
}

std::optional<QByteArray> AudioSpool::chunkAt(std::int64_t seq) {
  if (seq < 0 || std::uint64_t(seq) >= offsets_.size()) return std::nullopt;
  if (auto hot = hotChunk(std::uint64_t(seq))) return hot;
  if (disposed_) return std::nullopt;
  const qint64 offset = offsets_[std::size_t(seq)];
  const qint32 length = lengths_[std::size_t(seq)];
  // The block serves a chunk only if it holds all of it; one cut off at the block's end is read
  // again from its own offset.
  if (offset >= readAheadOffset_ && offset + length <= readAheadOffset_ + readAhead_.size()) {
    return readAhead_.mid(qsizetype(offset - readAheadOffset_), length);
  }
  // The wanted bytes may still sit in pending_, where a read of the file would miss them.
  flush();
  if (readFd_ < 0) {
    readFd_ = ::open(native(path_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (readFd_ < 0) throw std::runtime_error(errnoText("open spool for reading"));
  }
  // A replay reads on in order: the next chunks come with this one, a block at a time.
  const qint64 want = std::max<qint64>(length, kReadAheadBytes);
  readAhead_.resize(qsizetype(want));
  qint64 done = 0;
  while (done < want) {
    // pread takes an explicit offset, so reads for different chunks do not depend on a file
    // position.
    const ssize_t n = ::pread(readFd_, readAhead_.data() + done, size_t(want - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readAhead_.resize(0);
      throw std::runtime_error(errnoText("read spool"));
    }
    if (n == 0) break;
    done += n;
  }
  // Near the end of the file less than a full block arrives; trimming keeps unread bytes out of
  // the range test above.
  readAhead_.resize(qsizetype(done));
  readAheadOffset_ = offset;
  return readAhead_.left(std::min<qsizetype>(length, readAhead_.size()));
}

bool AudioSpool::writeWav(const QString& target, const QByteArray& header, bool exclusive) {
  if (spooledBytes_ == 0 || disposed_) return false;
  flush();
  const QByteArray t = native(target);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (exclusive) {
    ::unlink(t.constData());
    flags |= O_EXCL;
  } else {
    flags |= O_TRUNC;
  }
  const int out = ::open(t.constData(), flags, 0600);
  if (out < 0) throw std::runtime_error(errnoText("open wav"));
  // The export opens its own descriptor, so it starts at byte 0 whatever chunkAt or the writer did
  // before.
  const int in = ::open(native(path_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string error;
  if (in < 0) {
    error = errnoText("open spool for export");
  } else if (!writeAll(out, header.constData(), header.size())) {
    error = errnoText("write wav");
  } else {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errnoText("read spool");
        break;
      }
      if (n == 0) break;
      if (!writeAll(out, buffer, n)) {
        error = errnoText("write wav");
        break;
      }
    }
  }
  if (in >= 0) ::close(in);
  // Closing can report a write error that came late, so its result counts too, but an earlier
  // error is kept as the first cause.
  if (::close(out) != 0 && error.empty()) error = errnoText("close wav");
  if (!error.empty()) throw std::runtime_error(error);
  return true;
}

void AudioSpool::dispose() {
  if (disposed_) return;
  // Set first, so that the destructor's call after an explicit dispose returns at once. Pending
  // bytes are dropped unwritten because the file is deleted below.
  disposed_ = true;
  hot_.clear();
  hotBytes_ = 0;
  pending_.clear();
  readAhead_.clear();
  if (writeFd_ >= 0) ::close(writeFd_);
  writeFd_ = -1;
  if (readFd_ >= 0) ::close(readFd_);
  readFd_ = -1;
  ::unlink(native(path_).constData());
}

int AudioSpool::sweepOrphans(const QString& parent) {
  const QString dir = spoolDir(parent);
  const QByteArray d = native(dir);
  // Only a real folder of ours is swept; a fallback folder holds this run's files.
  if (!isPrivateFolder(d)) return 0;
  // Whole seconds, to match st_mtime in the comparison below.
  const qint64 cutoffSeconds = (Clock::current().wallMillis() - kOrphanAgeMs) / 1000;
  const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  int deleted = 0;
  for (const QString& name : names) {
    if (!name.endsWith(QStringLiteral(".pcm")) && !name.endsWith(QStringLiteral(".wav"))) continue;
    const QByteArray p = native(dir + QLatin1Char('/') + name);
    struct stat st {};
    // lstat makes a link show up as a link, so the S_ISREG test skips it even when its name ends
    // in ".pcm".
    if (::lstat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime >= cutoffSeconds) continue;
    if (::unlink(p.constData()) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace wendrake::asr
