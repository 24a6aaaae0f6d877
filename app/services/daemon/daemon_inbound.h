#pragma once
// Every frame payload the daemon sends enters here: decoded, counted, then handled by
// its type. An undecodable payload is logged and dropped; the link stays up.

#include <optional>

#include <QByteArray>
#include <QString>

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
  DaemonClientImpl& d_;
};

}  // namespace wendrake
