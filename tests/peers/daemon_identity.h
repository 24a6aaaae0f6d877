#pragma once
// A daemon's Ed25519 identity and its answer on "/probe": the JSON banner
// {"type":"daemon_identity","daemon_id":..,"sig":..} whose "sig" is the Base64
// signature over the nonce text exactly as the client sent it.

#include <QByteArray>
#include <QString>

class QWebSocket;

namespace wendrake::peers {

struct RequestHead;

class PeerWebSocket;

class DaemonIdentity {
 public:
  // A fresh key pair each time.
  explicit DaemonIdentity(QString daemonId);

  const QString& daemonId() const { return daemonId_; }
  // Base64 of the 32-byte raw public key.
  QString publicKeyBase64() const;
  QByteArray sign(const QByteArray& message) const;
  QByteArray banner(const QString& nonce) const;

  // Whether the upgrade was for "/probe".
  static bool isProbe(const RequestHead& head);
  // Sends the banner for the head's "nonce" as a text message; without a nonce the
  // socket is closed with a policy violation. The socket stays the caller's.
  void answerProbe(QWebSocket* socket, const RequestHead& head) const;
  void answerProbe(PeerWebSocket* socket, const RequestHead& head) const;

 private:
  QString daemonId_;
  QByteArray publicKey_;
  QByteArray secretKey_;
};

}  // namespace wendrake::peers
