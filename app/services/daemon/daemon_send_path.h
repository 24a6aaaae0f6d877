#pragma once
// The one way a DaemonClient sends: frame, count, hand to the active transport.
// Everything before the hand-off happens within the call, so messages reach the
// transport in call order. Nothing here fails towards its caller.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/usage/data_usage_models.h"
#include "runtime/json/json.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonSendPath {
 public:
  using StillCurrent = std::function<bool()>;

  explicit DaemonSendPath(DaemonClientImpl& client) : d_(client) {}

  // Starts sendMessageAsync and returns at once.
  void sendMessage(Json message, StillCurrent stillCurrent = {}, QByteArray data = {});
  // Completes once the frame is handed to the transport, or dropped with a log line.
  // `data`, when not empty, is the message's "data" bytes (the map holds a
  // placeholder there): they are copied once, into the frame.
  QCoro::Task<void> sendMessageAsync(Json message, StillCurrent stillCurrent = {}, QByteArray data = {});

  // Counts a sent frame (header included) under the category of its type.
  void recordOutgoingUsage(const std::optional<QString>& type, qint64 bytes);
  static UsageCategory outgoingUsageCategory(const std::optional<QString>& type);

 private:
  DaemonClientImpl& d_;
  qint64 lastDropLogMs_ = -1;
};

}  // namespace wendrake
