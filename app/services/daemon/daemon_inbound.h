#pragma once
// Every frame payload the daemon sends enters here: decoded, counted, then handled by
// its type. Replies complete their pending request; screens, acknowledgements and
// lease states are published; screen-state frames go to the terminal-state handlers.
// An undecodable payload, or an error inside a handler, is logged and dropped; the
// link stays up.

#include <optional>

#include <QByteArray>
#include <QString>

#include "app/services/daemon/daemon_messages.h"
#include "app/services/usage/data_usage_models.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonInbound {
 public:
  explicit DaemonInbound(DaemonClientImpl& client) : d_(client) {}

  void onFrame(const QByteArray& payload);

  // Counts a received frame (payload + 5 header bytes) under the category of its type;
  // screen frames are counted elsewhere.
  void recordIncomingUsage(const std::optional<QString>& type, qint64 wireBytes);
  static std::optional<UsageCategory> incomingUsageCategory(const std::optional<QString>& type);

 private:
  void dispatch(const daemon::InboundMessage& message, qint64 wireBytes, qint64 payloadBytes);
  void onOutput(const daemon::Output& frame, qint64 wireBytes);
  void publishOutputScreen(const daemon::Output& frame, const QString& paneId);
  void onVtBytes(const daemon::VtBytes& frame, qint64 wireBytes);
  void onPong(const daemon::Pong& pong);
  void onSwitchAttachResult(const daemon::SwitchAttachResult& result);
  void onResizeAck(const daemon::ResizeAck& ack);
  void onLeaseState(const daemon::LeaseState& lease);
  void onInputAck(const daemon::InputAck& ack);
  void onError(const daemon::Error& error);
  void onFileAnswer(qint64 requestId, const daemon::InboundMessage& message);

  DaemonClientImpl& d_;
};

}  // namespace wendrake
