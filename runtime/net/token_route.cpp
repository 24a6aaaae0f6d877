/*
 * Decides from the scheme and host of a URL whether credentials may go there; mayCarryToken()
 * joins the TLS and loopback checks.
 */
#include "runtime/net/token_route.h"

#include <QHostAddress>
#include <QUrl>

namespace wendrake {

bool isTlsUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"wss" || scheme == u"https";
}

bool isLoopbackHost(const QString& host) {
  QString bare = host;
  if (bare.startsWith(u'[') && bare.endsWith(u']')) bare = bare.mid(1, bare.size() - 2);
  if (bare.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
  // QHostAddress parses literals and looks nothing up, so a name other than localhost is not
  // loopback here, even if it resolves to 127.0.0.1.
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

}  // namespace wendrake
