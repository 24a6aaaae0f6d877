#pragma once
// The buffered writer of one recording's timeline: events wait in memory and reach
// the file in groups, every second or at once when 100 are buffered, appended in
// order through a write chain. Lines are made when they are written, so `write`
// costs one append. A failed append loses those lines; later ones go on.

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/recorder/recording_event.h"
#include "runtime/async/write_chain.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class RecordingDiskWriter {
 public:
  static constexpr std::size_t kFlushLines = 100;
  static constexpr Millis kFlushInterval{1000};

  // `textMode` is asked at each write to the file; `onWritten` hears the bytes appended.
  RecordingDiskWriter(QString filePath, std::function<TypedText()> textMode,
                      std::function<void(qint64 bytes)> onWritten = {});
  ~RecordingDiskWriter();

  void start();
  void write(std::shared_ptr<const RecordingEvent> event);
  QCoro::Task<void> flush() { return _flush(); }
  // Stops the timer, writes what is buffered and waits for every append.
  QCoro::Task<void> dispose();

  const QString& filePath() const { return filePath_; }
  std::size_t buffered() const { return buffer_.size(); }

 private:
  QCoro::Task<void> _flush();

  QString filePath_;
  std::function<TypedText()> textMode_;
  std::function<void(qint64)> onWritten_;
  std::vector<std::shared_ptr<const RecordingEvent>> buffer_;
  Timer timer_;
  WriteChain chain_;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
