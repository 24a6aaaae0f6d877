#include "app/services/images/authorized_image_loader.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "app/services/hub/hub_url.h"

namespace wendrake {

namespace {
constexpr int kImageTimeoutMs = 15000;
constexpr qsizetype kMaxCachedImages = 64;

int effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}
}  // namespace

AuthorizedImageLoader::AuthorizedImageLoader(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), network_(network) {
  if (!network_) {
    own_ = std::make_unique<QNetworkAccessManager>();
    network_ = own_.get();
  }
}

AuthorizedImageLoader::~AuthorizedImageLoader() = default;

void AuthorizedImageLoader::setHub(const QString& httpBase, const std::optional<QString>& token) {
  hubBase_ = QUrl(httpBase);
  token_ = token;
}

bool AuthorizedImageLoader::sameTrustedOrigin(const QUrl& image, const QUrl& hubBase) {
  if (!image.isValid() || !hubBase.isValid() || hubBase.host().isEmpty()) return false;
  if (image.scheme().compare(hubBase.scheme(), Qt::CaseInsensitive) != 0) return false;
  if (image.host().compare(hubBase.host(), Qt::CaseInsensitive) != 0) return false;
  if (effectivePort(image) != effectivePort(hubBase)) return false;
  const QString scheme = hubBase.scheme().toLower();
  return scheme == u"https" || (scheme == u"http" && isLoopbackUrl(hubBase));
}

QNetworkRequest AuthorizedImageLoader::requestFor(const QUrl& image) const {
  QNetworkRequest request(image);
  request.setTransferTimeout(kImageTimeoutMs);
  // A redirect could carry the header elsewhere: none are followed with a token.
  const bool withToken = token_ && !token_->isEmpty() && sameTrustedOrigin(image, hubBase_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       withToken ? QNetworkRequest::ManualRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
  if (withToken) request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token_->toUtf8());
  return request;
}

void AuthorizedImageLoader::load(const QUrl& image, std::function<void(std::optional<QImage>)> done) {
  const QString scheme = image.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") {
    QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  QNetworkReply* reply = network_->get(requestFor(image));
  QPointer<AuthorizedImageLoader> self(this);
  // The body is held until it ends: one that grows past the bound ends here.
  auto tooLarge = std::make_shared<bool>(false);
  connect(reply, &QNetworkReply::downloadProgress, this, [reply, tooLarge](qint64 received, qint64 total) {
    if (*tooLarge || (received <= kMaxImageBytes && total <= kMaxImageBytes)) return;
    *tooLarge = true;
    reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [self, reply, image, done, tooLarge] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QImage> picture;
    if (!*tooLarge && reply->bytesAvailable() > kMaxImageBytes) *tooLarge = true;
    if (!*tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
      QImage decoded;
      if (decoded.loadFromData(reply->readAll())) picture = decoded;
    }
    if (self && picture) {
      if (self->cache_.size() >= kMaxCachedImages) self->cache_.clear();
      self->cache_.insert(image, *picture);
    }
    done(picture);
  });
}

std::optional<QImage> AuthorizedImageLoader::cached(const QUrl& image) const {
  const auto it = cache_.constFind(image);
  if (it == cache_.cend()) return std::nullopt;
  return *it;
}

}  // namespace wendrake
