#pragma once
// The device's diagnostic log, sent to the hub when it asks ("phone_log_request") or
// the user pushes it: telemetry is flushed, the phone log and the session recorder
// are snapshotted, the JSON body is gzip-compressed once and POSTed to
// "/phone-logs/upload" in up to two attempts, and the progress is reported to
// "/phone-logs/status" best effort. The access token goes only where the token rule
// allows; otherwise nothing is sent and the upload fails. Nothing here throws.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class HubLink;

inline constexpr Millis kPhoneLogConnectTimeout{20'000};
inline constexpr Millis kPhoneLogOpenTimeout{25'000};
inline constexpr Millis kPhoneLogRetryPause{2'000};
inline constexpr Millis kPhoneLogStatusTimeout{12'000};
inline constexpr int kPhoneLogAttempts = 2;

// 45 s plus 1 s per 20 KiB of compressed body, rounded, within 45..180 s.
Millis phoneLogAnswerTimeout(qint64 compressedBytes);

class PhoneLogUpload {
 public:
  explicit PhoneLogUpload(HubLink& link);
  ~PhoneLogUpload();
  PhoneLogUpload(const PhoneLogUpload&) = delete;
  PhoneLogUpload& operator=(const PhoneLogUpload&) = delete;

  // A hub's "phone_log_request": its "id", or a fresh UUID, names every report.
  QCoro::Task<void> handleRequest(Json request);
  // A user push under a fresh UUID; true when an attempt got a 2xx answer.
  QCoro::Task<bool> pushNow();
  QCoro::Task<bool> upload(QString requestId, QString trigger);

  // Counts the compressed body of each attempt as sent bytes of the activity logs;
  // the process-wide data usage unless replaced.
  std::function<void(qint64 txBytes)> recordUploadBytes;

 private:
  QCoro::Task<void> _postStatus(QString phase, QString requestId, std::optional<QString> error = std::nullopt,
                                std::optional<qint64> uploadKb = std::nullopt);
  void _postStatusDetached(const QString& phase, const QString& requestId,
                           const std::optional<QString>& error = std::nullopt,
                           std::optional<qint64> uploadKb = std::nullopt);
  QCoro::Task<bool> _fail(const QString& requestId, const QString& error);

  HubLink& link_;
  AliveFlag alive_;
};

}  // namespace wendrake
