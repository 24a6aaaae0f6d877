#include "app/services/files/byte_source.h"

#include <QFile>

namespace wendrake {

namespace {

class ChunkSource final : public ByteSource {
 public:
  explicit ChunkSource(std::vector<QByteArray> chunks) : chunks_(std::move(chunks)) {}
  QCoro::Task<DaemonResult<std::optional<QByteArray>>> next() override {
    if (next_ >= chunks_.size()) co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(chunks_[next_++]);
  }
  void cancel() override { next_ = chunks_.size(); }

 private:
  std::vector<QByteArray> chunks_;
  std::size_t next_ = 0;
};

class LocalFileSource final : public ByteSource {
 public:
  LocalFileSource(const QString& path, qint64 offset, qint64 chunkSize)
      : file_(path), offset_(offset), chunkSize_(std::max<qint64>(1, chunkSize)) {}
  QCoro::Task<DaemonResult<std::optional<QByteArray>>> next() override {
    if (done_) co_return std::optional<QByteArray>();
    if (!file_.isOpen()) {
      if (!file_.open(QIODevice::ReadOnly) || !file_.seek(offset_)) {
        done_ = true;
        co_return fail(DaemonError::stateError(QStringLiteral("cannot read ") + file_.fileName() + QStringLiteral(": ") +
                                               file_.errorString()));
      }
    }
    QByteArray bytes = file_.read(chunkSize_);
    if (bytes.isEmpty()) {
      cancel();
      co_return std::optional<QByteArray>();
    }
    co_return std::optional<QByteArray>(std::move(bytes));
  }
  void cancel() override {
    done_ = true;
    file_.close();
  }

 private:
  QFile file_;
  qint64 offset_;
  qint64 chunkSize_;
  bool done_ = false;
};

}  // namespace

std::shared_ptr<ByteSource> ByteSource::fromChunks(std::vector<QByteArray> chunks) {
  return std::make_shared<ChunkSource>(std::move(chunks));
}

std::shared_ptr<ByteSource> ByteSource::fromLocalFile(const QString& path, qint64 offset, qint64 chunkSize) {
  return std::make_shared<LocalFileSource>(path, offset, chunkSize);
}

}  // namespace wendrake
