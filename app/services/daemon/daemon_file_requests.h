#pragma once
// The machine's file system through request/answer messages: each request carries a
// fresh "request_id" from one counter shared by every file kind, is completed by the
// answer of that id, failed by "FileError", and bounded by its own time-out.

#include <vector>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_messages.h"
#include "app/services/daemon/daemon_records.h"
#include "runtime/json/json.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonFileRequests {
 public:
  explicit DaemonFileRequests(DaemonClientImpl& client) : d_(client) {}

  // The shared path: "daemon is not connected" at once unless authenticated;
  // "daemon <label> timeout" when no answer comes in time.
  // `data`, when not empty, is the message's "data" bytes (see DaemonSendPath).
  QCoro::Task<DaemonResult<daemon::InboundMessage>> sendFileRequest(Json message, Millis timeout, QString label,
                                                                    QByteArray data = {});

  QCoro::Task<DaemonResult<DaemonFileListResult>> fileList(QString path, Millis timeout);
  QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> fileRecent(QString path, int maxDepth, int maxFiles,
                                                                     bool includeHidden, bool includeGitignored,
                                                                     Millis timeout);
  QCoro::Task<DaemonResult<DaemonFileStatResult>> fileStat(QString path, Millis timeout);
  QCoro::Task<DaemonResult<DaemonFileReadResult>> fileRead(QString path, qint64 maxBytes, qint64 offset,
                                                           Millis timeout);
  QCoro::Task<DaemonResult<DaemonFileWriteResult>> fileWrite(QString path, QByteArray bytes, qint64 offset,
                                                             Millis timeout);
  QCoro::Task<DaemonResult<QString>> fileMkdir(QString path, Millis timeout);
  QCoro::Task<DaemonResult<QString>> fileRename(QString from, QString to);
  QCoro::Task<DaemonResult<bool>> fileDelete(QString path);
  QCoro::Task<DaemonResult<DaemonFilePreviewResult>> filePreview(QString path, int maxHeight, int maxWidth);

 private:
  DaemonClientImpl& d_;
};

}  // namespace wendrake
