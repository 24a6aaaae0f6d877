/*
 * Gathers events in memory and turns each batch into one append job on a write chain. The periodic
 * timer and a full buffer start the same flush, which takes the whole buffer and settles the text
 * mode before it queues the job. Disposal first refuses new events, then flushes the rest and
 * waits for the chain.
 */
#include "app/services/recorder/recording_disk_writer.h"

#include <QFile>

#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {

RecordingDiskWriter::RecordingDiskWriter(QString filePath, std::function<TypedText()> textMode,
                                         std::function<void(qint64)> onWritten)
    : filePath_(std::move(filePath)), textMode_(std::move(textMode)), onWritten_(std::move(onWritten)) {}

RecordingDiskWriter::~RecordingDiskWriter() { *alive_ = false; }

void RecordingDiskWriter::start() {
  timer_.stop();
  timer_.startPeriodic(kFlushInterval, [this] { spawn(_flush(), "recording timeline flush"); });
}

void RecordingDiskWriter::write(std::shared_ptr<const RecordingEvent> event) {
  if (disposed_ || !event) return;
  buffer_.push_back(std::move(event));
  if (buffer_.size() >= kFlushLines) spawn(_flush(), "recording timeline flush");
}

QCoro::Task<void> RecordingDiskWriter::_flush() {
  if (buffer_.empty()) co_return;
  // The batch leaves the buffer before this coroutine can suspend, so events that arrive during
  // the wait join the next batch.
  auto lines = std::make_shared<std::vector<std::shared_ptr<const RecordingEvent>>>(std::move(buffer_));
  buffer_.clear();
  const TypedText mode = textMode_ ? textMode_() : TypedText::redacted;
  // The job captures copies and not `this`; once the writer is gone, the weak pointer has expired
  // and `onWritten` is not called.
  chain_.enqueue([path = filePath_, lines, mode, onWritten = onWritten_, alive = std::weak_ptr<bool>(alive_)] {
    QByteArray text;
    for (const auto& event : *lines) {
      text += QByteArray::fromStdString(event->toLine(mode));
      text += '\n';
    }
    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size() || !file.flush()) {
      consoleLog(u"Recorder", QStringLiteral("RecordingDiskWriter.flush failed: ") + file.errorString(), LogLevel::debug);
      return;
    }
    file.close();
    AppFolders::makeOwnerOnlyFile(path);
    if (onWritten && !alive.expired()) onWritten(text.size());
  });
  co_await chain_.drained();
}

QCoro::Task<void> RecordingDiskWriter::dispose() {
  disposed_ = true;
  timer_.stop();
  co_await _flush();
  co_await chain_.drained();
}

}  // namespace wendrake
