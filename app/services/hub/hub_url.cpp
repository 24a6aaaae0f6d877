#include "app/services/hub/hub_url.h"

#include <QHostAddress>
#include <QUrl>

namespace wendrake {

QString hubHttpBase(const QString& wsUrl) {
  QString out = wsUrl;
  if (out.startsWith(u"wss://", Qt::CaseInsensitive)) {
    out = QStringLiteral("https://") + out.mid(6);
  } else if (out.startsWith(u"ws://", Qt::CaseInsensitive)) {
    out = QStringLiteral("http://") + out.mid(5);
  }
  // The path begins at the first slash after the authority; without one there is
  // nothing to drop, and a host such as "ws.example.com" is never touched.
  const qsizetype schemeEnd = out.indexOf(u"://");
  const qsizetype authorityStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
  const qsizetype pathStart = out.indexOf(u'/', authorityStart);
  if (pathStart < 0) return out;
  if (out.endsWith(u"/ws") && out.size() - 3 >= pathStart) out.chop(3);
  while (out.size() > pathStart && out.endsWith(u'/')) out.chop(1);
  return out;
}

bool isTlsUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"wss" || scheme == u"https";
}

bool isLoopbackHost(const QString& host) {
  QString bare = host;
  if (bare.startsWith(u'[') && bare.endsWith(u']')) bare = bare.mid(1, bare.size() - 2);
  if (bare.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(bare);
  return !address.isNull() && address.isLoopback();
}

bool isLoopbackUrl(const QUrl& url) { return isLoopbackHost(url.host()); }

bool mayCarryToken(const QUrl& url, bool verifiedPeer) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (isTlsUrl(url)) return true;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"ws" && scheme != u"http") return false;
  return verifiedPeer || isLoopbackUrl(url);
}

bool isPlainRemoteHubAddress(const QString& wsUrl) {
  const QUrl url(wsUrl.trimmed());
  return url.scheme().compare(u"ws", Qt::CaseInsensitive) == 0 && !isLoopbackHost(url.host());
}

}  // namespace wendrake
