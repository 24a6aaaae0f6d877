#pragma once
// One WebSocket connection as a test peer records it.

#include <QByteArray>
#include <QString>

#include "runtime/net/http_headers.h"

namespace wendrake::peers {

struct PeerConnection {
  int id = 0;  // from 1, in order of connection
  QString path;
  quint16 localPort = 0;  // the listening port it came in on
  QString query;
  HttpHeaders headers;  // of the upgrade request
  bool open = true;
  int closeCode = 0;  // as the client sent it once closed; 1006 without a close handshake
  QString closeReason;

  QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

}  // namespace wendrake::peers
