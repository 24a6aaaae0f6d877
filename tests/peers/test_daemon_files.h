#pragma once
// The file requests of a test daemon, served from real files under a root folder:
// "FileList", "FileRecent", "FileStat", "FileRead", "FileWrite", "FileDelete",
// "FileRename", "FileMkdir" and "FilePreview". "~" is the home folder inside the
// root; a path is taken only when its canonical form stays inside the root. Reads
// and writes are POSIX pread/pwrite, so a write at offset 0 never truncates (as a
// daemon may behave). Every failure is "FileError" with "<strerror> (os error N)"
// and the real errno. Faults are set per test; every request is recorded.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake::peers {

struct DaemonFileFaults {
  // The connection is dropped (no answer) when the "FileWrite" data received in
  // all reaches this many bytes; once.
  std::optional<qint64> dropAfterWriteBytes;
  // Likewise when the "FileRead" answers would carry more than this many bytes.
  std::optional<qint64> dropAfterReadBytes;
  // "FileRead" answers end at this offset (no bytes past it, end of file) while
  // still giving the file's whole size, as a daemon that cuts reads short.
  std::optional<qint64> readsEndAt;
  // "FileRead" answers never say end of file and fill every read to its length with
  // zero bytes past the file's end, as a daemon whose reads never end.
  bool endlessReads = false;
  Millis answerDelay{0};                 // every answer leaves this much later
  std::optional<qint64> bytesPerSecond;  // a slow peer: data bytes delay the answer
  // The bytes all regular files under the root may hold; a write past it stores
  // what fits and fails with "No space left on device (os error 28)".
  std::optional<qint64> diskBudget;
  std::map<QString, int> failNext;  // request type -> errno of its next answer; once
  // How many answers in a row failNext fails for a type (once when absent).
  std::map<QString, int> failCount;
  std::optional<QString> stallNext;  // the next request of this type is never answered
};

// One received request, without its data.
struct DaemonFileRequest {
  QString type;
  QString path;
  qint64 offset = 0;
  qint64 length = 0;  // "max_bytes" of a read, the data size of a write
};

// What the host daemon does with one request.
struct DaemonFileOutcome {
  std::optional<Json> answer;  // none: not a file request, or stalled
  Millis delay{0};
  bool drop = false;  // abort the connection instead of answering
};

class DaemonFileServer {
 public:
  explicit DaemonFileServer(QString root, QString home = {});

  const QString& root() const { return root_; }
  const QString& home() const { return home_; }
  void setFaults(const DaemonFileFaults& faults) { faults_ = faults; }
  DaemonFileFaults& faults() { return faults_; }
  // Whether "FilePreview" is served (the capability "file-image-preview-cache").
  void setPreviews(bool on) { previews_ = on; }
  bool previews() const { return previews_; }

  // Serves a request map (its "request_id" copied into the answer).
  DaemonFileOutcome serve(const Json& request);
  // The same with a write's bytes given apart from the map (which has them nowhere
  // else), as they lie in the frame they came in.
  DaemonFileOutcome serve(const Json& request, QByteArrayView writeData);
  bool serves(const QString& type) const;

  const std::vector<DaemonFileRequest>& requests() const { return requests_; }
  std::vector<DaemonFileRequest> requestsOfType(const QString& type) const;

  // The path inside the root that `path` names ("~" the home), or none when it leaves it.
  std::optional<QString> resolve(const QString& path) const;

 private:
  Json answer(const QString& type, const Json& request, QByteArrayView writeData, DaemonFileOutcome& outcome);
  qint64 usedBytes() const;

  QString root_;
  QString home_;
  QString canonicalRoot_;
  DaemonFileFaults faults_;
  bool previews_ = true;
  qint64 writeBytesSeen_ = 0;
  qint64 readBytesSent_ = 0;
  std::vector<DaemonFileRequest> requests_;
};

// "<strerror(code)> (os error <code>)".
QString osErrorText(int code);

}  // namespace wendrake::peers
