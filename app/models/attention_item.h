#pragma once
// Something on a machine that wants the user's attention: an agent stopped, a
// permission request, a finished command. Read from the hub's "attention" items.
// Times are Unix seconds.

#include <cstddef>
#include <functional>
#include <optional>

#include <QString>

#include "runtime/json/record_reader.h"
#include "runtime/json/json.h"

namespace wendrake {

inline constexpr double kAgentBusyFreshSeconds = 1800.0;

struct AttentionItem {
  QString id;
  QString node;
  QString nodeIp;
  QString paneId;
  QString sessionName;
  qint64 windowIndex = 0;
  QString source;
  QString event;
  double timestamp = 0.0;
  Json meta = Json::object();
  std::optional<double> seenAt;
  std::optional<QString> agentState;
  std::optional<double> agentStateAt;

  // Fails on a key whose value has the wrong JSON type; "window_index" never fails.
  static RecordResult<AttentionItem> fromJson(const Json& json);

  QString eventLabel() const;
  std::optional<QString> lastMessage() const;
  std::optional<QString> paneTitle() const;
  // The agent reported "busy" less than 1800 s before now (the runtime clock) or nowSeconds.
  bool isAgentBusy() const;
  bool isAgentBusy(double nowSeconds) const;
  // "now", "5m ago", "3h ago", "2d ago" against the runtime clock.
  QString timeAgo() const;

  // All thirteen fields; meta as maps, whatever the order of their keys.
  bool operator==(const AttentionItem& other) const;
  // Equal items hash alike, whatever the order of their meta keys.
  std::size_t hashValue() const;
};

inline std::size_t qHash(const AttentionItem& item, std::size_t seed = 0) { return item.hashValue() ^ seed; }

}  // namespace wendrake

template <>
struct std::hash<wendrake::AttentionItem> {
  std::size_t operator()(const wendrake::AttentionItem& item) const { return item.hashValue(); }
};
