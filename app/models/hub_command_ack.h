#pragma once
// The outcome of a hub tmux command: read from "tmux_session_merge_ack", or one of
// the fixed failures the hub link completes a pending command with.

#include <optional>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct HubCommandAck {
  bool ok = false;
  std::optional<QString> reason;
  std::optional<qint64> movedWindows;

  static RecordResult<HubCommandAck> fromMergeAck(const Json& json);

  static HubCommandAck hubDisconnected() { return {false, QStringLiteral("hub disconnected"), std::nullopt}; }
  static HubCommandAck mergeTimedOut() { return {false, QStringLiteral("merge timed out"), std::nullopt}; }
  static HubCommandAck transportDisconnected() {
    return {false, QStringLiteral("transport disconnected"), std::nullopt};
  }

  bool operator==(const HubCommandAck&) const = default;
};

}  // namespace wendrake
