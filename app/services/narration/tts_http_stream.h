#pragma once
// One speech-synthesis exchange read as it streams: a POST whose response head and
// body chunks are awaited one at a time, each wait bounded on the runtime clock
// (the synthesis stall rules need a bound per chunk, which a whole-body client does
// not give). Destroying it aborts the exchange.

#include <deque>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace wendrake {

class TtsHttpStream {
 public:
  enum class Wait { ready, timedOut, failed };

  // Sends at once; `manager` must outlive the stream.
  TtsHttpStream(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& jsonBody);
  ~TtsHttpStream();
  TtsHttpStream(const TtsHttpStream&) = delete;
  TtsHttpStream& operator=(const TtsHttpStream&) = delete;

  // Waits for the response head; ready once status() is known.
  QCoro::Task<Wait> head(Millis bound);
  int status() const { return status_; }
  QByteArray header(const QByteArray& name) const;
  // The next non-empty block, or none at the end of the body (`Wait::ready`), or
  // none with timedOut / failed.
  QCoro::Task<std::pair<Wait, std::optional<QByteArray>>> next(Millis bound);
  QString errorText() const { return error_; }

  struct Impl;

 private:
  QCoro::Task<bool> _wake(Millis bound);

  std::shared_ptr<Impl> impl_;
  int status_ = 0;
  QString error_;
};

// The running narration's sentences: pushed by the hub's chunks, read by the
// synthesis path; next() gives none once closed and drained.
class NarrationSentenceStream {
 public:
  void add(const QString& sentence);
  void close();
  bool isClosed() const { return closed_; }
  QCoro::Task<std::optional<QString>> next();

 private:
  std::deque<QString> queue_;
  bool closed_ = false;
  std::shared_ptr<void> waiter_;  // the pending next(), if any
};

}  // namespace wendrake
