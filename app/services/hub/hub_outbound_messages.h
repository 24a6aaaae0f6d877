#pragma once
// Builders of every message the client sends to the hub. Each returns the message
// object with "type" first and the other keys in wire order; an optional key without
// a value is left out, never sent as null. The send path puts "v" in front.

#include <optional>

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

struct ClientRegisterFields {
  QString clientId;
  QString instanceId;
  QString clientName;
  QString clientVersion;
  QStringList channels;  // voice-alert channels of the settings
  QString accessToken;
  std::optional<QString> workspaceId;  // sent only when set and not empty
};

Json clientRegisterMessage(const ClientRegisterFields& fields);
// `ts` in Unix milliseconds; `seq` counts pings from 1.
Json pingMessage(qint64 ts, qint64 seq);
Json subscribeTerminalMessage(const QString& nodeIp, const QString& paneId);
// "after_seq" only when `afterSeq` is above 0.
Json resumeTerminalMessage(const QString& nodeIp, const QString& paneId, const std::optional<QString>& streamEpoch,
                           qint64 afterSeq);
Json unsubscribeTerminalMessage();
Json requestPaneContentMessage(const QString& nodeIp, const QString& paneId, const QString& requestId,
                               std::optional<int> maxLines = std::nullopt);

enum class HubInputKind { literal, key, hex };
QString hubInputKindName(HubInputKind kind);  // "literal", "key", "hex"
Json terminalInputMessage(const QString& nodeIp, const QString& paneId, HubInputKind kind, const QString& data,
                          const QString& requestId);

Json tmuxSessionMergeMessage(const QString& nodeIp, const QString& source, const QString& target,
                             const QString& requestId);
Json agentIntentMessage(const QString& intent, const Json& context, const QString& requestId);
// `input` and `locale` go out as given.
Json runRoutineMessage(const QString& routineId, const Json& input, const QString& requestId, const Json& locale);

enum class PaneViewPhase { open, heartbeat, leave };
QString paneViewPhaseName(PaneViewPhase phase);  // "open", "heartbeat", "leave"
Json paneViewMessage(const QString& node, const QString& paneId, PaneViewPhase phase,
                     const std::optional<QString>& sessionName = std::nullopt,
                     std::optional<int> windowIndex = std::nullopt);
Json focusMessage(const QString& node, const QString& paneId);

struct ViewportFocusFields {
  QString connectionId;
  std::optional<QString> connectionName;
  std::optional<QString> nodeIp;
  std::optional<QString> sessionName;
  std::optional<int> windowIndex;
  std::optional<QString> paneId;
};
Json viewportFocusMessage(const ViewportFocusFields& fields);

// `status` is "accepted" or "rejected".
Json provisionAckMessage(const QString& id, const QString& status, const std::optional<QString>& clientId,
                         const std::optional<QString>& error = std::nullopt);
Json deviceCommandResultMessage(const QString& requestId, const Json& result);

}  // namespace wendrake
