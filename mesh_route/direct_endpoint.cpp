/*
 * Sorts hosts by their written form and builds direct endpoints on that result; no name is looked
 * up. Host or URL text is first reduced to a host, then compared with the loopback spellings, the
 * private and mesh ranges and the general IPv4 form. parseDirectEndpoint refuses some of these
 * classes and rebuilds the rest as a bare URL.
 */
#include "mesh_route/direct_endpoint.h"

#include <QStringList>

namespace wendrake::mesh_route {

namespace {

QString meshHostOf(const QString& hostOrUrl) {
  const QString trimmed = hostOrUrl.trimmed();
  const QUrl url(trimmed, QUrl::StrictMode);
  if (url.isValid() && !url.host().isEmpty()) return url.host();
  return trimmed;
}

// The first two of exactly four dot-separated parts, when both are integers.
std::optional<std::pair<int, int>> meshLeadingOctets(const QString& hostOrUrl) {
  const QStringList parts = meshHostOf(hostOrUrl).split(QLatin1Char('.'));
  if (parts.size() != 4) return std::nullopt;
  bool ok0 = false, ok1 = false;
  const int a = parts[0].toInt(&ok0);
  const int b = parts[1].toInt(&ok1);
  if (!ok0 || !ok1) return std::nullopt;
  return std::pair{a, b};
}

bool meshIsIpv4Literal(const QString& host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (const QString& p : parts) {
    bool ok = false;
    const int v = p.toInt(&ok);
    if (!ok || v < 0 || v > 255) return false;
  }
  return true;
}

}  // namespace

bool isLanHost(const QString& hostOrUrl) {
  const auto o = meshLeadingOctets(hostOrUrl);
  if (!o) return false;
  const auto [a, b] = *o;
  // So 172.16 to 172.31 match, while 172.32 does not.
  return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

bool isMeshHost(const QString& hostOrUrl) {
  const auto o = meshLeadingOctets(hostOrUrl);
  // A /10 fixes the top two bits of the second part, hence 64 to 127.
  return o && o->first == 100 && o->second >= 64 && o->second <= 127;
}

DirectAddressClass classifyDirectHost(const QString& hostOrUrl) {
  const QString host = meshHostOf(hostOrUrl).toLower();
  if (host.isEmpty() || host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"0.0.0.0" ||
      host == u"::") {
    return DirectAddressClass::loopbackOrWildcard;
  }
  if (isLanHost(host)) return DirectAddressClass::privateLan;
  if (isMeshHost(host)) return DirectAddressClass::mesh;
  if (meshIsIpv4Literal(host)) return DirectAddressClass::publicIp;
  return DirectAddressClass::hostname;
}

// Exactly one half of the pair is set: the endpoint, or the text of the first check that failed. A
// null URL and a blank one give the same error.
std::pair<std::optional<DirectEndpoint>, std::optional<QString>> parseDirectEndpoint(
    const std::optional<QString>& url, bool allowLoopback) {
  using Out = std::pair<std::optional<DirectEndpoint>, std::optional<QString>>;
  const QString text = url ? url->trimmed() : QString();
  if (text.isEmpty()) return Out{std::nullopt, QStringLiteral("empty URL")};
  const QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid()) return Out{std::nullopt, QStringLiteral("unparseable URL")};
  const QString scheme = parsed.scheme().toLower();
  if (scheme != u"ws" && scheme != u"wss") {
    return Out{std::nullopt, QStringLiteral("scheme must be ws or wss (got \"%1\")").arg(scheme)};
  }
  const QString host = parsed.host().trimmed();
  if (host.isEmpty()) return Out{std::nullopt, QStringLiteral("missing host")};
  const DirectAddressClass cls = classifyDirectHost(host);
  if (cls == DirectAddressClass::publicIp) {
    return Out{std::nullopt, QStringLiteral("public IP rejected for direct route")};
  }
  if (cls == DirectAddressClass::loopbackOrWildcard && !allowLoopback) {
    return Out{std::nullopt, QStringLiteral("loopback/wildcard host rejected")};
  }
  // The default applies only when no port is written; a written 0 is kept and fails the range
  // check.
  const int port = parsed.port(scheme == u"wss" ? 443 : 80);
  if (port < 1 || port > 65535) return Out{std::nullopt, QStringLiteral("invalid port %1").arg(port)};
  // Built from parts so that the input's user info, path, query and fragment do not carry over.
  // The port is set even when it is the default.
  QUrl uri;
  uri.setScheme(scheme);
  uri.setHost(host);
  uri.setPort(port);
  uri.setPath(QStringLiteral("/"));
  return Out{DirectEndpoint{uri, host, port}, std::nullopt};
}

}  // namespace wendrake::mesh_route
