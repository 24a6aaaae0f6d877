#pragma once
// Loads pictures (session thumbnails) by URL and keeps them in memory. The account's
// bearer token goes only to the hub's own origin (scheme, host and port of its HTTP
// base, over TLS or to a loopback hub); an image on any other host is fetched
// without credentials. A failed load leaves the cached picture of that URL alone.

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

namespace wendrake {

class AuthorizedImageLoader : public QObject {
 public:
  // `network` may be null: the loader makes its own.
  explicit AuthorizedImageLoader(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
  ~AuthorizedImageLoader() override;

  // The hub's HTTP base (hubHttpBase of its WebSocket address) and the account token.
  void setHub(const QString& httpBase, const std::optional<QString>& token);

  // Whether a request for `image` may carry the token of the hub at `hubBase`.
  static bool sameTrustedOrigin(const QUrl& image, const QUrl& hubBase);
  QNetworkRequest requestFor(const QUrl& image) const;

  // Completes on a later turn with the picture, or none when the load failed (the
  // cached picture, if any, stays). A URL that is not http(s) fails without a request;
  // a body that announces or reaches more than kMaxImageBytes is cut off and fails.
  static constexpr qint64 kMaxImageBytes = 16LL * 1024 * 1024;
  void load(const QUrl& image, std::function<void(std::optional<QImage>)> done);
  std::optional<QImage> cached(const QUrl& image) const;

 private:
  std::unique_ptr<QNetworkAccessManager> own_;
  QNetworkAccessManager* network_;
  QUrl hubBase_;
  std::optional<QString> token_;
  QHash<QUrl, QImage> cache_;
};

}  // namespace wendrake
