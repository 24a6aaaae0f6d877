#pragma once
// The daemon side of the framed protocol, shared by the scripted and the
// tmux-backed test daemons: building and reading frames, and the "AuthOk" map.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <set>

#include "runtime/json/json.h"

namespace wendrake::peers {

struct DaemonAuthOk;
struct DaemonFaults;

// Version byte 1, 4-byte big-endian payload length, MessagePack map; `faults`
// (when given) alter the version byte, the declared length or cut the frame.
QByteArray buildDaemonFrame(const Json& map, const DaemonFaults* faults = nullptr);
// The map of one well-formed frame; none and a reason otherwise.
std::optional<Json> readDaemonFrame(const QByteArray& frame, QString* why = nullptr);
// As readDaemonFrame, but a binary "data" member is left null in the map and `data`
// views its bytes inside `frame` (a null view when there is none), uncopied.
std::optional<Json> readDaemonFrameViewingData(const QByteArray& frame, QByteArrayView& data);

// {"type":"AuthOk", ...} with the fields that are set.
Json daemonAuthOkMap(const DaemonAuthOk& authOk);
// {"type":"AuthFail"} with "reason" when one is given.
Json daemonAuthFailMap(const std::optional<QString>& reason);

// Which connections of a daemon have passed "Auth", and, once required, a door that
// serves nothing else before it: for a daemon other local users can reach. Not
// required, every message is read and recorded, as the in-process tests expect.
class DaemonAuthGate {
 public:
  // Once required: the longest message a connection may send, and the longest frame
  // read before the handshake (an "Auth" is a token and a few numbers).
  static constexpr qint64 kMaxMessageBytes = qint64(64) << 20;
  static constexpr qsizetype kMaxHandshakeBytes = 64 * 1024;

  void require() { required_ = true; }
  bool required() const { return required_; }
  // Whether the connection's messages are read, served and recorded.
  bool admits(int connection) const { return !required_ || isAuthenticated(connection); }
  // For a connection not admitted: the "Auth" map the frame carries; none for any
  // other frame, which is left unread.
  static std::optional<Json> handshake(const QByteArray& frame);

  void admit(int connection) { authenticated_.insert(connection); }
  void forget(int connection) { authenticated_.erase(connection); }
  bool isAuthenticated(int connection) const { return authenticated_.count(connection) > 0; }

 private:
  bool required_ = false;
  std::set<int> authenticated_;
};

}  // namespace wendrake::peers
