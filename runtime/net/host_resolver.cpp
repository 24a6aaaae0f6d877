/*
 * Looks a name up through Qt's asynchronous host lookup and swaps the address found into a URL.
 * Literals, bracketed or not, skip the lookup.
 */
#include "runtime/net/host_resolver.h"

#include <QHostAddress>
#include <QHostInfo>

#include "runtime/async/completer.h"

namespace wendrake {

namespace {

QString withoutBrackets(const QString& host) {
  return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
}

}  // namespace

bool isAddressLiteral(const QString& host) { return !QHostAddress(withoutBrackets(host)).isNull(); }

QUrl withHostAddress(const QUrl& url, const QString& address) {
  QUrl out = url;
  out.setHost(withoutBrackets(address));
  return out;
}

QCoro::Task<std::optional<QString>> HostResolver::resolve(QString host) const {
  if (host.isEmpty()) co_return std::nullopt;
  // The literal comes back as given, brackets included; withHostAddress() strips them, so "[::1]"
  // is set as "::1".
  if (isAddressLiteral(host)) co_return host;
  Completer<std::optional<QString>> done;
  QHostInfo::lookupHost(host, [done](const QHostInfo& info) mutable {
    const QList<QHostAddress> addresses = info.addresses();
    // A lookup without an error may still bring no address, and front() needs one.
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
      done.complete(std::nullopt);
      return;
    }
    done.complete(addresses.front().toString());
  });
  std::optional<QString> out = co_await done.future();
  co_return out;
}

}  // namespace wendrake
