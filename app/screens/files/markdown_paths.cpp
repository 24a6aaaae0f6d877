/*
 * Works on addresses and paths as text alone, without touching a file or the network.
 * resolveRemotePath uses markdownImageScheme to spot a "file:" address and ends in
 * normalizeRemotePath, while decodeDataUri stands apart and takes the payload out of the address
 * itself.
 */
#include "app/screens/files/markdown_paths.h"

#include <QStringList>
#include <QRegularExpression>
#include <QUrl>

namespace wendrake {

QString normalizeRemotePath(const QString& path) {
  const bool absolute = path.startsWith(u'/');
  QStringList kept;
  for (const QString& segment : path.split(u'/')) {
    if (segment.isEmpty() || segment == QLatin1String(".")) continue;
    if (segment == QLatin1String("..")) {
      // A kept ".." can't be taken back by the next one: "a/../../b" becomes "../b", while
      // "/a/../../b" becomes "/b".
      if (!kept.isEmpty() && kept.last() != QLatin1String("..")) {
        kept.removeLast();
      } else if (!absolute) {
        kept << segment;
      }
      continue;
    }
    kept << segment;
  }
  if (absolute) return QStringLiteral("/") + kept.join(u'/');
  return kept.isEmpty() ? QStringLiteral(".") : kept.join(u'/');
}

QString markdownImageScheme(const QString& uri) {
  const qsizetype colon = uri.indexOf(u':');
  if (colon <= 0) return {};
  const QString scheme = uri.left(colon);
  for (QChar c : scheme) {
    // A "/" before the colon ends the search, so "img/a:b.png" counts as a path without a scheme.
    if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.') || c.unicode() > 127) return {};
  }
  if (!scheme.front().isLetter()) return {};
  return scheme.toLower();
}

QString resolveRemotePath(const QString& uri, const QString& markdownPath) {
  QString raw = uri;
  if (markdownImageScheme(raw) == QLatin1String("file")) {
    raw = raw.mid(5);
    if (raw.startsWith(QLatin1String("//"))) {
      // file://host/path: the host part is not a folder.
      const qsizetype slash = raw.indexOf(u'/', 2);
      raw = slash < 0 ? QStringLiteral("/") : raw.mid(slash);
    }
  }
  // The cut comes before decoding, so an escaped mark stays in the name: "a%23b.png#top" gives
  // "a#b.png".
  const qsizetype cut = raw.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) raw.truncate(cut);
  QString path = QUrl::fromPercentEncoding(raw.toUtf8());
  if (!path.startsWith(u'/')) {
    const qsizetype slash = markdownPath.lastIndexOf(u'/');
    path = (slash < 0 ? QString() : markdownPath.left(slash + 1)) + path;
  }
  return normalizeRemotePath(path);
}

std::optional<QByteArray> decodeDataUri(const QString& uri) {
  const qsizetype comma = uri.indexOf(u',');
  if (comma < 0) return std::nullopt;
  // Only the header is lower-cased, since case carries meaning in Base64.
  const QString header = uri.left(comma).toLower();
  const QString rest = uri.mid(comma + 1);
  if (header.endsWith(QLatin1String(";base64"))) {
    const QByteArray::FromBase64Result r =
        QByteArray::fromBase64Encoding(rest.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
  }
  return QUrl::fromPercentEncoding(rest.toUtf8()).toUtf8();
}

}  // namespace wendrake
