#include "app/services/hub/hub_url.h"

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

bool isPlainRemoteHubAddress(const QString& wsUrl) {
  const QUrl url(wsUrl.trimmed());
  const QString scheme = url.scheme().toLower();
  return (scheme == u"ws" || scheme == u"http") && !isLoopbackHost(url.host());
}

}  // namespace wendrake
