#include "app/services/file_drops/url_download.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include "app/services/file_drops/file_drop_names.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {
namespace {

struct ResponseHead {
  int status = 0;
  QUrl finalUrl;
  std::optional<QString> contentType;
  std::optional<QString> contentDisposition;
  qint64 declaredLength = -1;
};

// Decides, once the head is in, where the body goes: a local path, or none to stop.
using ChooseSink = std::function<std::optional<QString>(const ResponseHead&)>;

struct ExchangeOutcome {
  std::optional<ResponseHead> head;
  std::optional<QString> bodyPath;  // the body was written here completely
  bool failed = false;              // error, time-out, refused redirect, too large
};

// One request on `manager`: the head within `headLimit`, the whole of it before
// `deadline` (monotonic); with a sink, the body streamed into it under the cap.
struct Exchange {
  QPointer<QNetworkReply> reply;
  Completer<void> done;
  ExchangeOutcome outcome;
  ChooseSink chooseSink;
  std::unique_ptr<QFile> sink;
  qint64 received = 0;
  qint64 maxBytes = 0;
  QUrl currentUrl;
  Timer connectionTimer;
  Timer headTimer;
  Timer totalTimer;

  void stop() {
    outcome.failed = true;
    if (reply) reply->abort();
  }
  void onHead() {
    if (outcome.head || !reply) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    // A redirect that is being followed is not the answer yet.
    const int code = status.toInt();
    if (code >= 300 && code < 400 && reply->hasRawHeader("Location")) return;
    headTimer.stop();
    ResponseHead head;
    head.status = status.toInt();
    head.finalUrl = reply->url();
    const QByteArray type = reply->rawHeader("Content-Type");
    if (!type.isEmpty()) head.contentType = mediaTypeOf(QString::fromUtf8(type));
    const QByteArray disposition = reply->rawHeader("Content-Disposition");
    if (!disposition.isEmpty()) head.contentDisposition = QString::fromUtf8(disposition);
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    head.declaredLength = known ? length : -1;
    outcome.head = head;
    if (!chooseSink) return;
    const std::optional<QString> path = chooseSink(head);
    if (!path) {
      // Nothing of the body is wanted: stop it rather than read it.
      if (reply) reply->abort();
      return;
    }
    if (head.declaredLength > maxBytes) {
      stop();
      return;
    }
    sink = std::make_unique<QFile>(*path);
    if (!sink->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      sink.reset();
      stop();
    }
  }
  void onBody() {
    if (!reply) return;
    if (!outcome.head) onHead();
    const QByteArray chunk = reply->readAll();
    if (!sink) return;
    received += chunk.size();
    if (received > maxBytes || sink->write(chunk) != chunk.size()) stop();
  }
  void onFinished() {
    connectionTimer.stop();
    headTimer.stop();
    totalTimer.stop();
    if (reply) {
      if (!outcome.head) onHead();
      if (sink && !outcome.failed) onBody();
      const QNetworkReply::NetworkError error = reply->error();
      // An abort we asked for after the head, with no sink, is not a failure.
      if (error != QNetworkReply::NoError && (sink || !outcome.head)) outcome.failed = true;
    }
    if (sink) {
      const QString path = sink->fileName();
      const bool flushed = sink->flush();
      sink->close();
      if (outcome.failed || !flushed) {
        QFile::remove(path);
      } else {
        outcome.bodyPath = path;
      }
      sink.reset();
    }
    done.complete();
  }
};

QCoro::Task<ExchangeOutcome> exchange(QNetworkAccessManager& manager, QByteArray method, QUrl url,
                                      const UrlDownloadLimits& limits, Millis headLimit, Millis deadline,
                                      ChooseSink chooseSink) {
  QNetworkRequest request(url);
  request.setRawHeader("user-agent", kUrlDownloadUserAgent);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(limits.maxRedirects);
  auto ex = std::make_shared<Exchange>();
  ex->chooseSink = std::move(chooseSink);
  ex->maxBytes = limits.maxBytes;
  ex->currentUrl = url;
  QNetworkReply* reply = method == "HEAD" ? manager.head(request) : manager.get(request);
  ex->reply = reply;
  std::weak_ptr<Exchange> weak = ex;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [weak](const QUrl& target) {
    auto e = weak.lock();
    if (!e || !e->reply) return;
    const QUrl next = e->currentUrl.resolved(target);
    if (!allowsDownloadRedirect(e->currentUrl, next)) {
      e->stop();
      return;
    }
    e->currentUrl = next;
    emit e->reply->redirectAllowed();
  });
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
    if (auto e = weak.lock()) e->connectionTimer.stop();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
    if (auto e = weak.lock()) e->onHead();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
    if (auto e = weak.lock()) e->onBody();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
    if (auto e = weak.lock()) e->onFinished();
  });
  const auto stopLater = [weak] {
    if (auto e = weak.lock()) e->stop();
  };
  ex->connectionTimer.start(limits.connection, stopLater);
  ex->headTimer.start(headLimit, stopLater);
  ex->totalTimer.start(std::max(Millis(0), deadline - Clock::current().monotonic()), stopLater);
  co_await ex->done.future();
  reply->deleteLater();
  co_return std::move(ex->outcome);
}

struct Probe {
  QUrl finalUrl;
  std::optional<QString> contentType;
};

QCoro::Task<std::optional<Probe>> probe(QNetworkAccessManager& manager, QUrl url, const UrlDownloadLimits& limits,
                                        Millis deadline) {
  auto sending = exchange(manager, "HEAD", url, limits, limits.probe, deadline, {});
  const ExchangeOutcome outcome = co_await std::move(sending);
  if (outcome.failed || !outcome.head) co_return std::nullopt;
  const int status = outcome.head->status;
  if (status == 405 || status == 501 || status < 200 || status > 399) co_return std::nullopt;
  co_return Probe{outcome.head->finalUrl, outcome.head->contentType};
}

QString extensionFor(const std::optional<QString>& contentType) {
  static const std::array<std::pair<const char*, const char*>, 11> kExtensions{{
      {"application/pdf", ".pdf"},
      {"image/jpeg", ".jpg"},
      {"image/png", ".png"},
      {"image/gif", ".gif"},
      {"image/webp", ".webp"},
      {"text/plain", ".txt"},
      {"text/csv", ".csv"},
      {"application/json", ".json"},
      {"application/zip", ".zip"},
      {"application/x-tar", ".tar"},
      {"application/gzip", ".gz"},
  }};
  if (!contentType) return {};
  const QString type = contentType->section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  for (const auto& [name, extension] : kExtensions) {
    if (type == QLatin1String(name)) return QString::fromLatin1(extension);
  }
  return {};
}

}  // namespace

bool isSingleWebAddress(const QString& text) {
  static const QRegularExpression blank(QStringLiteral("\\s"));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.contains(blank)) return false;
  const QUrl url(trimmed, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::optional<QString> mediaTypeOf(const QString& contentType) {
  const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
  if (type.isEmpty()) return std::nullopt;
  return type;
}

bool isHtmlContentType(const std::optional<QString>& contentType) {
  if (!contentType) return false;
  const QString type = contentType->section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml");
}

std::optional<QString> filenameFromContentDisposition(const QString& header) {
  static const QRegularExpression extended(QStringLiteral("filename\\*=UTF-8''([^;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression quoted(QStringLiteral("filename=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bare(QStringLiteral("filename=([^;]+)"), QRegularExpression::CaseInsensitiveOption);
  if (const QRegularExpressionMatch m = extended.match(header); m.hasMatch()) {
    return QUrl::fromPercentEncoding(m.captured(1).toUtf8()).trimmed();
  }
  if (const QRegularExpressionMatch m = quoted.match(header); m.hasMatch()) return m.captured(1).trimmed();
  if (const QRegularExpressionMatch m = bare.match(header); m.hasMatch()) return m.captured(1).trimmed();
  return std::nullopt;
}

QString filenameForUrlDownload(const QUrl& finalUrl, const std::optional<QString>& contentDisposition,
                               const std::optional<QString>& contentType) {
  std::optional<QString> name;
  if (contentDisposition) name = filenameFromContentDisposition(*contentDisposition);
  if (!name || name->isEmpty()) {
    const QString path = finalUrl.path(QUrl::FullyEncoded);
    const QString last = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8()).trimmed();
    if (!last.isEmpty() && last != QLatin1String("/")) name = last;
  }
  if (!name || name->isEmpty()) {
    const QString host = finalUrl.host();
    name = (host.isEmpty() ? QStringLiteral("download") : host) + extensionFor(contentType);
  }
  return fileDropSafeName(*name);
}

bool allowsDownloadRedirect(const QUrl& from, const QUrl& to) {
  const QString next = to.scheme().toLower();
  if (next != QLatin1String("http") && next != QLatin1String("https")) return false;
  return !(from.scheme().toLower() == QLatin1String("https") && next == QLatin1String("http"));
}

QCoro::Task<std::optional<UrlDownloadCandidate>> downloadUrlIfFile(QString address, QString downloadsRoot,
                                                                  UrlDownloadLimits limits) {
  const QUrl shared(address.trimmed(), QUrl::StrictMode);
  const QString scheme = shared.scheme().toLower();
  if (!shared.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    co_return std::nullopt;
  }
  const Millis deadline = Clock::current().monotonic() + limits.total;
  // One manager for this download, gone with it, whatever the outcome.
  auto manager = std::make_unique<QNetworkAccessManager>();
  auto probing = probe(*manager, shared, limits, deadline);
  const std::optional<Probe> probed = co_await std::move(probing);
  if (probed && isHtmlContentType(probed->contentType)) co_return std::nullopt;

  std::optional<UrlDownloadCandidate> candidate;
  const ChooseSink choose = [&](const ResponseHead& head) -> std::optional<QString> {
    if (head.status < 200 || head.status > 299) return std::nullopt;
    const std::optional<QString> type = head.contentType ? head.contentType : (probed ? probed->contentType : std::nullopt);
    if (isHtmlContentType(type)) return std::nullopt;
    const QString filename = filenameForUrlDownload(head.finalUrl, head.contentDisposition, type);
    // A folder of its own, made here: another download in the same microsecond (or
    // on a clock that stands still) must not share it, or its file, made only if
    // new, would not be created and the download would fail.
    if (!QDir().mkpath(downloadsRoot)) return std::nullopt;
    const QString stamp = downloadsRoot + QLatin1Char('/') + QString::number(Clock::current().wallMicros());
    QString folder;
    for (int n = 0; n < 1000 && folder.isEmpty(); ++n) {
      const QString next = n == 0 ? stamp : stamp + QLatin1Char('-') + QString::number(n);
      if (QDir().mkdir(next)) folder = next;
    }
    if (folder.isEmpty()) return std::nullopt;
    candidate = UrlDownloadCandidate{folder + QLatin1Char('/') + filename, filename, type, head.finalUrl.toString()};
    return candidate->localPath;
  };
  auto getting = exchange(*manager, "GET", probed ? probed->finalUrl : shared, limits, limits.head, deadline, choose);
  const ExchangeOutcome outcome = co_await std::move(getting);
  if (!outcome.bodyPath || !candidate) {
    // The folder was made for this download only.
    if (candidate) QDir().rmdir(QFileInfo(candidate->localPath).absolutePath());
    co_return std::nullopt;
  }
  co_return candidate;
}

}  // namespace wendrake
