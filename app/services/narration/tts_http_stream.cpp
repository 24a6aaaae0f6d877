#include "app/services/narration/tts_http_stream.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <deque>

#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

struct TtsHttpStream::Impl {
  QNetworkReply* reply = nullptr;
  std::optional<Completer<bool>> wake;
  Timer bound;
  bool headSeen = false;
  bool finished = false;

  void signal() {
    if (wake) wake->complete(true);
  }
};

TtsHttpStream::TtsHttpStream(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& jsonBody)
    : impl_(std::make_shared<Impl>()) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  impl_->reply = manager.post(request, jsonBody);
  std::weak_ptr<Impl> weak = impl_;
  QNetworkReply* reply = impl_->reply;
  const auto poke = [weak] {
    if (auto i = weak.lock()) i->signal();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
    if (auto i = weak.lock()) {
      i->headSeen = true;
      i->signal();
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, poke);
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
    if (auto i = weak.lock()) {
      i->finished = true;
      i->signal();
    }
  });
}

TtsHttpStream::~TtsHttpStream() {
  if (QNetworkReply* reply = impl_->reply) {
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
  }
}

QCoro::Task<bool> TtsHttpStream::_wake(Millis bound) {
  if (bound <= Millis(0)) co_return false;
  std::shared_ptr<Impl> impl = impl_;
  impl->wake.emplace();
  Future<bool> woke = impl->wake->future();
  impl->bound.start(bound, [weak = std::weak_ptr<Impl>(impl)] {
    if (auto i = weak.lock(); i && i->wake) i->wake->complete(false);
  });
  const bool ok = co_await woke;
  impl->bound.stop();
  impl->wake.reset();
  co_return ok;
}

QCoro::Task<TtsHttpStream::Wait> TtsHttpStream::head(Millis bound) {
  const Millis deadline = Clock::current().monotonic() + bound;
  while (true) {
    QNetworkReply* reply = impl_->reply;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid()) {
      status_ = code.toInt();
      co_return Wait::ready;
    }
    if (impl_->finished) {
      error_ = reply->errorString();
      co_return Wait::failed;
    }
    const bool woke = co_await _wake(deadline - Clock::current().monotonic());
    if (!woke) co_return Wait::timedOut;
  }
}

QByteArray TtsHttpStream::header(const QByteArray& name) const { return impl_->reply->rawHeader(name); }

QCoro::Task<std::pair<TtsHttpStream::Wait, std::optional<QByteArray>>> TtsHttpStream::next(Millis bound) {
  const Millis deadline = Clock::current().monotonic() + bound;
  while (true) {
    QNetworkReply* reply = impl_->reply;
    if (reply->bytesAvailable() > 0) {
      QByteArray block = reply->readAll();
      if (!block.isEmpty()) co_return {Wait::ready, std::move(block)};
    }
    if (impl_->finished) {
      if (reply->error() != QNetworkReply::NoError) {
        error_ = reply->errorString();
        co_return {Wait::failed, std::nullopt};
      }
      co_return {Wait::ready, std::nullopt};
    }
    const bool woke = co_await _wake(deadline - Clock::current().monotonic());
    if (!woke) co_return {Wait::timedOut, std::nullopt};
  }
}

void NarrationSentenceStream::add(const QString& sentence) {
  if (closed_) return;
  queue_.push_back(sentence);
  if (waiter_) std::static_pointer_cast<Completer<bool>>(std::exchange(waiter_, nullptr))->complete(true);
}

void NarrationSentenceStream::close() {
  closed_ = true;
  if (waiter_) std::static_pointer_cast<Completer<bool>>(std::exchange(waiter_, nullptr))->complete(true);
}

QCoro::Task<std::optional<QString>> NarrationSentenceStream::next() {
  while (queue_.empty()) {
    if (closed_) co_return std::nullopt;
    auto waiter = std::make_shared<Completer<bool>>();
    waiter_ = waiter;
    (void)co_await waiter->future();
  }
  QString s = std::move(queue_.front());
  queue_.pop_front();
  co_return s;
}

}  // namespace wendrake
