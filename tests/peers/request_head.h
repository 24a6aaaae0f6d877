#pragma once
// The head of an HTTP/1.1 request as the peers read it off the wire.

#include <QByteArray>
#include <QString>

#include "runtime/net/http_headers.h"

namespace wendrake::peers {

struct RequestHead {
  QByteArray method;
  QByteArray target;
  QByteArray version;
  QString path;   // percent-decoded, without the query
  QString query;  // as sent, without '?'
  HttpHeaders headers;
  qsizetype length = 0;  // bytes of the head, blank line included

  QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
  bool isWebSocketUpgrade() const;
};

enum class HeadParse { incomplete, malformed, complete };

// Reads a head from the start of `data`. Heads longer than kMaxHeadBytes are malformed.
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;
HeadParse parseRequestHead(const QByteArray& data, RequestHead& head);

QByteArray reasonPhrase(int status);

}  // namespace wendrake::peers
