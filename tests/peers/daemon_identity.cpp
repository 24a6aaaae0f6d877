/*
 * Creates a signing key pair for a daemon and proves possession of it by signing a nonce the
 * client chooses. A probe's nonce travels from the request's query through sign and banner to one
 * text message on the socket. Both socket types share a single template, so their answers cannot
 * drift apart. The keys are made in the constructor and are only read afterwards.
 */
#include "tests/peers/daemon_identity.h"

#include <sodium.h>

#include <QUrlQuery>
#include <QWebSocket>

#include "runtime/json/json.h"
#include "tests/peers/peer_web_socket.h"
#include "tests/peers/request_head.h"

namespace wendrake::peers {

DaemonIdentity::DaemonIdentity(QString daemonId) : daemonId_(std::move(daemonId)) {
  // Must come before key generation. It returns 1 when the library is already initialised, so
  // further identities pass this check.
  if (sodium_init() < 0) qFatal("[testpeers] libsodium failed to initialise");
  // libsodium writes through raw pointers, so both buffers need their full size before the call.
  publicKey_.resize(crypto_sign_PUBLICKEYBYTES);
  secretKey_.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey_.data()),
                      reinterpret_cast<unsigned char*>(secretKey_.data()));
}

QString DaemonIdentity::publicKeyBase64() const { return QString::fromLatin1(publicKey_.toBase64()); }

QByteArray DaemonIdentity::sign(const QByteArray& message) const {
  QByteArray signature(crypto_sign_BYTES, '\0');
  // The length pointer may be null because a detached signature always fills crypto_sign_BYTES.
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()),
                       reinterpret_cast<const unsigned char*>(secretKey_.constData()));
  return signature;
}

QByteArray DaemonIdentity::banner(const QString& nonce) const {
  return json::dumpBytes(Json{{"type", "daemon_identity"},
                              {"daemon_id", json::toStd(daemonId_)},
                              {"sig", sign(nonce.toUtf8()).toBase64().toStdString()}});
}

bool DaemonIdentity::isProbe(const RequestHead& head) { return head.path == QLatin1String("/probe"); }

namespace {

// Either framing of the socket answers alike. Query values as sent: a Base64url
// nonce needs no decoding, and signing the decoded form of anything else would not
// be what the client verifies.
template <class Socket>
void answerWith(const DaemonIdentity& identity, Socket* socket, const RequestHead& head) {
  // The escapes survive: nonce=a%2Bb is signed as a%2Bb, not as a+b.
  const QString nonce = QUrlQuery(head.query).queryItemValue(QStringLiteral("nonce"), QUrl::FullyEncoded);
  // A missing nonce and an empty one both read as empty here, and nothing is signed for either.
  if (nonce.isEmpty()) {
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("nonce required"));
    return;
  }
  socket->sendTextMessage(QString::fromUtf8(identity.banner(nonce)));
}

}  // namespace

void DaemonIdentity::answerProbe(PeerWebSocket* socket, const RequestHead& head) const { answerWith(*this, socket, head); }
void DaemonIdentity::answerProbe(QWebSocket* socket, const RequestHead& head) const { answerWith(*this, socket, head); }

}  // namespace wendrake::peers
