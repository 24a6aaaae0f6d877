#include "app/services/adaptive/pane_asset.h"

#include <QUrl>

namespace wendrake {

namespace {

const QString& paneAssetZero() {
  static const QString zero(QChar(u'\0'));
  return zero;
}

// The text cut before the first ":" found from `from` on (a line suffix "file:12").
QString paneAssetCutColon(const QString& text, qsizetype from) {
  const qsizetype colon = text.indexOf(u':', from);
  return colon >= 0 ? text.left(colon) : text;
}

}  // namespace

QString paneAssetKindName(PaneAssetKind kind) {
  switch (kind) {
    case PaneAssetKind::path: return QStringLiteral("path");
    case PaneAssetKind::url: return QStringLiteral("url");
    case PaneAssetKind::image: return QStringLiteral("image");
  }
  return QStringLiteral("path");
}

std::optional<PaneAssetKind> paneAssetKindFromName(const QString& name) {
  if (name == u"path") return PaneAssetKind::path;
  if (name == u"url") return PaneAssetKind::url;
  if (name == u"image") return PaneAssetKind::image;
  return std::nullopt;
}

QString PaneAsset::key() const { return paneAssetKindName(kind) + paneAssetZero() + target; }

QString PaneAsset::displayLabel() const {
  if (kind == PaneAssetKind::url) {
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return target;
    const QString path = url.path();
    return path == u"/" ? url.host() : url.host() + path;
  }
  QString text = target;
  if (text.endsWith(u'/')) text.chop(1);
  const QString last = text.mid(text.lastIndexOf(u'/') + 1);
  return last.isEmpty() ? target : last;
}

PaneAssetKind PaneAsset::classifyPath(const QString& text) {
  // Views, not copies: this runs for every path on every changed screen.
  const qsizetype colon = text.indexOf(u':');
  const QStringView path = colon > 1 ? QStringView(text).left(colon) : QStringView(text);
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0) return PaneAssetKind::path;
  static constexpr QLatin1StringView kImageExtensions[] = {
      QLatin1StringView(".png"),  QLatin1StringView(".jpg"), QLatin1StringView(".jpeg"), QLatin1StringView(".gif"),
      QLatin1StringView(".webp"), QLatin1StringView(".bmp"), QLatin1StringView(".svg"),  QLatin1StringView(".ico"),
      QLatin1StringView(".tiff"), QLatin1StringView(".heic")};
  const QStringView extension = path.mid(dot);
  for (const QLatin1StringView image : kImageExtensions)
    if (extension.compare(image, Qt::CaseInsensitive) == 0) return PaneAssetKind::image;
  return PaneAssetKind::path;
}

bool PaneAsset::isLikelyNoise() const {
  if (kind == PaneAssetKind::url) return false;
  const QString p = paneAssetCutColon(target, 2).toLower();
  const QString label = displayLabel().toLower();
  // The last entry is a toolkit's hidden tool cache folder.
  static const QStringList kNoiseInside = {
      QStringLiteral("/tmp/"),         QStringLiteral("/var/folders/"), QStringLiteral("/.cache/"),
      QStringLiteral("/node_modules/"), QStringLiteral("/.git/"),        QStringLiteral("/target/"),
      QStringLiteral("/build/"),       QStringLiteral("/dist/"),        QStringLiteral("/.dart_tool/")};
  static const QStringList kNoiseStarts = {QStringLiteral("tmp/"), QStringLiteral("/usr/bin/"), QStringLiteral("/bin/"),
                                           QStringLiteral("/usr/sbin/"), QStringLiteral("/sbin/")};
  for (const auto& s : kNoiseInside)
    if (p.contains(s)) return true;
  for (const auto& s : kNoiseStarts)
    if (p.startsWith(s)) return true;
  for (const char* end : {".log", ".lock", "-lock.json", ".env"})
    if (label.endsWith(QLatin1String(end))) return true;
  return label == u"index.lock" || label == u".env" || label.startsWith(u"screenshot") || label.contains(u".env.");
}

QString curationSafeTarget(const PaneAsset& asset) {
  if (asset.kind != PaneAssetKind::url) return asset.target;
  const qsizetype cut = [&] {
    const qsizetype q = asset.target.indexOf(u'?');
    const qsizetype h = asset.target.indexOf(u'#');
    if (q < 0) return h;
    if (h < 0) return q;
    return std::min(q, h);
  }();
  QString safe = cut < 0 ? asset.target : asset.target.left(cut);
  // User name and password too: "https://user:token@host/…" is a secret in itself.
  const qsizetype scheme = safe.indexOf(u"://");
  if (scheme > 0) {
    const qsizetype authority = scheme + 3;
    qsizetype authorityEnd = safe.indexOf(u'/', authority);
    if (authorityEnd < 0) authorityEnd = safe.size();
    const qsizetype at = safe.lastIndexOf(u'@', authorityEnd - 1);
    if (at >= authority) safe.remove(authority, at + 1 - authority);
  }
  return safe;
}

}  // namespace wendrake
