#include "app/services/device/url_launcher.h"

#include <QDesktopServices>

namespace wendrake {

namespace url_launcher_detail {

class DesktopUrlLauncher final : public UrlLauncher {
 public:
  bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace url_launcher_detail

std::optional<QUrl> parseUrlLeniently(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::TolerantMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

std::optional<QUrl> launchableUrl(const QString& text) {
  std::optional<QUrl> url = parseUrlLeniently(text);
  if (!url) return std::nullopt;
  const QString scheme = url->scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    if (url->host().isEmpty()) return std::nullopt;
    return url;
  }
  if (scheme == QLatin1String("mailto")) return url;
  return std::nullopt;
}

Provider<std::shared_ptr<UrlLauncher>> urlLauncherProvider(
    "urlLauncher", [](Ref&) -> std::shared_ptr<UrlLauncher> { return std::make_shared<url_launcher_detail::DesktopUrlLauncher>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
