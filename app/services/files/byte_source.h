#pragma once
// A pulled stream of byte chunks: the consumer asks for the next chunk only when it
// is ready for it, so one write is in flight while the source waits. None marks
// the end; an error ends the stream too. cancel() releases what the source holds.

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"

namespace wendrake {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual QCoro::Task<DaemonResult<std::optional<QByteArray>>> next() = 0;
  virtual void cancel() {}

  // The given chunks in order, as they are.
  static std::shared_ptr<ByteSource> fromChunks(std::vector<QByteArray> chunks);
  // A local file from `offset`, read `chunkSize` bytes at a time.
  static std::shared_ptr<ByteSource> fromLocalFile(const QString& path, qint64 offset, qint64 chunkSize = 512 * 1024);
};

}  // namespace wendrake
