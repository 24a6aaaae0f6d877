#pragma once
// Turns a host name into one address, once, so that a caller can check who answers
// at that address and then reach the same address again. Tests inject their own.

#include <memory>
#include <optional>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace wendrake {

class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The first address of `host` as text ("192.168.1.4", "::1"); an address literal
  // is its own answer. None when the name does not resolve. Never raises.
  virtual QCoro::Task<std::optional<QString>> resolve(QString host) const;
};

// Whether `host` is an IPv4 or IPv6 address literal (brackets allowed).
bool isAddressLiteral(const QString& host);
// `url` with its host replaced by the address literal `address`.
QUrl withHostAddress(const QUrl& url, const QString& address);

}  // namespace wendrake
