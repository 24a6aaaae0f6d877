#pragma once
// The upload side of the recorder: the announce, the gzip JSON event batches with
// their retry steps, the audio files as streamed multipart forms, and the finish.
// Works on the recorder's book; every request goes to the hub's HTTP base and
// carries the bearer token only when one is known. Never raises.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/recorder/recording_event.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace wendrake {

struct RecorderBook;

struct PendingAudio {
  QString recordingId;
  QString path;
  Json metadata = Json::object();
};

class RecordingUploader {
 public:
  static constexpr Millis kJsonTimeout{10'000};
  static constexpr Millis kAudioTimeout{30'000};
  static constexpr const char* kBoundaryPrefix = "----WendrakeBoundary";

  explicit RecordingUploader(RecorderBook& book) : book_(book) {}

  // The retry delays, by retry step.
  static Millis retryDelay(int step);

  // The HTTP base of the hub address, or none without a reader or an address.
  QCoro::Task<std::optional<QString>> resolveHubBaseUrl();
  // POSTs gzip JSON; true for a 2xx. Counts the compressed size as sent bytes.
  QCoro::Task<bool> postJson(QString url, Json body);

  void announce(const Json& startMetadata);
  // The upload step of a flush: posts the batch or keeps it for a retry.
  QCoro::Task<void> uploadBatch(std::vector<std::shared_ptr<const RecordingEvent>> batch);
  void queueAudio(PendingAudio audio);
  QCoro::Task<void> finish(QString recordingId, Json finishBody);
  void scheduleRetry();
  void cancelRetry() { retryTimer_.stop(); }
  bool retryPending() const { return retryTimer_.isActive(); }

  // The multipart body around a file (the file's bytes go between the two parts).
  struct MultipartFrame {
    QByteArray boundary;
    QByteArray prefix;
    QByteArray suffix;
  };
  static MultipartFrame multipartFrame(const QString& fileName, const Json& metadata, qint64 nowMs);

  // Tests: completes once no drain and no upload runs.
  bool busy() const { return inFlight_ > 0; }

 private:
  QCoro::Task<void> drainPendingAudio();
  QCoro::Task<void> uploadPendingAudio(QString base);

  RecorderBook& book_;
  Timer retryTimer_;
  int inFlight_ = 0;
};

}  // namespace wendrake
