#pragma once
// The bookkeeping the session recorder shares with its collaborators. Private to
// the recorder's files. Members are in construction order: the uploader and the
// store refer to the book, the writer must go before the store it reports to.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/recorder/recording_disk_writer.h"
#include "app/services/recorder/recording_store.h"
#include "app/services/recorder/recording_uploader.h"
#include "app/services/recorder/session_recorder.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

struct RecorderThrottle {
  qint64 lastMs = 0;  // 0: none mirrored yet
  qint64 suppressed = 0;
};

// Event types and counts in first-seen order, with an index for the hot path.
class RecorderEventCounts {
 public:
  void add(const QString& type) {
    auto it = index_.constFind(type);
    if (it == index_.constEnd()) {
      index_.insert(type, counts_.size());
      counts_.emplace_back(type, 1);
    } else {
      ++counts_[static_cast<std::size_t>(*it)].second;
    }
  }
  void clear() {
    counts_.clear();
    index_.clear();
  }
  Json toJson() const {
    Json out = Json::object();
    for (const auto& [type, count] : counts_) out[type.toStdString()] = count;
    return out;
  }

 private:
  std::vector<std::pair<QString, qint64>> counts_;
  QHash<QString, qsizetype> index_;
};

struct RecorderBook {
  RecorderState state = RecorderState::idle;
  std::optional<QString> recordingId;
  std::optional<qint64> startMicros;
  std::deque<std::shared_ptr<const RecordingEvent>> uploadBatch;
  RecorderEventCounts eventCounts;
  bool flushing = false;
  QHash<QString, RecorderThrottle> throttles;
  bool captureInputText = false;

  // Upload state.
  bool uploadsEnabled = false;
  std::function<QCoro::Task<std::optional<QString>>()> hubUrlReader;
  std::function<std::optional<QString>()> accessTokenReader;
  int retryStep = 0;
  bool drainingAudio = false;
  std::vector<PendingAudio> pendingAudio;

  RecordingStore store{SessionRecorder::kMaxBytes};
  RecordingUploader uploader{*this};
  std::unique_ptr<RecordingDiskWriter> writer;
  Timer flushTimer;
  Subscription toggle;
  // Starts an ordinary flush without waiting (the retry timer).
  std::function<void()> flushSoon;
  // Work that runs behind the callers, for the tests' settle.
  int running = 0;

  TypedText textMode() const { return captureInputText ? TypedText::captured : TypedText::redacted; }
};

}  // namespace wendrake
