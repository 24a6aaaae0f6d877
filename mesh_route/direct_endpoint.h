#pragma once
// Whether a configured address may serve as a direct daemon route, and what kind of
// host it names. Public IPv4 literals are never direct routes; loopback and wildcard
// hosts only where the caller allows them (the probe does, the planner does not).

#include <optional>
#include <utility>

#include <QString>
#include <QUrl>

namespace wendrake::mesh_route {

enum class DirectAddressClass { privateLan, mesh, hostname, loopbackOrWildcard, publicIp };

struct DirectEndpoint {
  QUrl uri;      // scheme "ws"/"wss", host, port and the path "/"; nothing else
  QString host;  // as parsed, IPv6 without brackets
  int port = 0;
  QString target() const { return host + QLatin1Char(':') + QString::number(port); }
};

// The endpoint, or none and the error text.
std::pair<std::optional<DirectEndpoint>, std::optional<QString>> parseDirectEndpoint(
    const std::optional<QString>& url, bool allowLoopback = false);

// Takes a host or a URL. Only the listed loopback spellings are loopback: 127.0.0.2
// classifies as publicIp.
DirectAddressClass classifyDirectHost(const QString& hostOrUrl);
// 10/8, 172.16/12, 192.168/16 by the first two parts of a four-part text.
bool isLanHost(const QString& hostOrUrl);
// 100.64/10.
bool isMeshHost(const QString& hostOrUrl);

}  // namespace wendrake::mesh_route
