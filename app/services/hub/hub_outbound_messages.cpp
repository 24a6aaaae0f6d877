#include "app/services/hub/hub_outbound_messages.h"

namespace wendrake {

namespace {

Json message(const char* type) {
  Json m = Json::object();
  m["type"] = type;
  return m;
}

std::string wireText(const QString& value) { return value.toStdString(); }

// A message about one pane: its type, then the node under `nodeKey`, then "pane_id".
Json paneMessage(const char* type, const char* nodeKey, const QString& node, const QString& paneId) {
  Json m = message(type);
  m[nodeKey] = wireText(node);
  m["pane_id"] = wireText(paneId);
  return m;
}

void putOptional(Json& m, const char* key, const std::optional<QString>& value) {
  if (value) m[key] = wireText(*value);
}

void putOptional(Json& m, const char* key, std::optional<int> value) {
  if (value) m[key] = *value;
}

}  // namespace

Json clientRegisterMessage(const ClientRegisterFields& fields) {
  Json m = message("client_register");
  m["client_id"] = wireText(fields.clientId);
  m["instance_id"] = wireText(fields.instanceId);
  m["client_name"] = wireText(fields.clientName);
  Json protocol = Json::object();
  protocol["supportedVersions"] = Json::array({1});
  protocol["preferredVersion"] = 1;
  m["protocol"] = std::move(protocol);
  m["capabilities"] = Json::array({"presence_update"});
  m["client_version"] = wireText(fields.clientVersion);
  m["channels"] = json::fromStringList(fields.channels);
  m["access_token"] = wireText(fields.accessToken);
  if (fields.workspaceId && !fields.workspaceId->isEmpty()) m["workspace_id"] = wireText(*fields.workspaceId);
  return m;
}

Json pingMessage(qint64 ts, qint64 seq) {
  Json m = message("ping");
  m["ts"] = ts;
  m["seq"] = seq;
  return m;
}

Json subscribeTerminalMessage(const QString& nodeIp, const QString& paneId) {
  return paneMessage("subscribe_terminal", "node_ip", nodeIp, paneId);
}

Json resumeTerminalMessage(const QString& nodeIp, const QString& paneId, const std::optional<QString>& streamEpoch,
                           qint64 afterSeq) {
  Json m = paneMessage("resume_terminal", "node_ip", nodeIp, paneId);
  putOptional(m, "stream_epoch", streamEpoch);
  if (afterSeq > 0) m["after_seq"] = afterSeq;
  return m;
}

Json unsubscribeTerminalMessage() { return message("unsubscribe_terminal"); }

Json requestPaneContentMessage(const QString& nodeIp, const QString& paneId, const QString& requestId,
                               std::optional<int> maxLines) {
  Json m = paneMessage("request_pane_content", "node_ip", nodeIp, paneId);
  m["request_id"] = wireText(requestId);
  putOptional(m, "max_lines", maxLines);
  return m;
}

QString hubInputKindName(HubInputKind kind) {
  switch (kind) {
    case HubInputKind::literal: return QStringLiteral("literal");
    case HubInputKind::key: return QStringLiteral("key");
    case HubInputKind::hex: return QStringLiteral("hex");
  }
  return QStringLiteral("literal");
}

Json terminalInputMessage(const QString& nodeIp, const QString& paneId, HubInputKind kind, const QString& data,
                          const QString& requestId) {
  Json m = paneMessage("terminal_input", "node_ip", nodeIp, paneId);
  m["kind"] = wireText(hubInputKindName(kind));
  m["data"] = wireText(data);
  m["request_id"] = wireText(requestId);
  return m;
}

Json tmuxSessionMergeMessage(const QString& nodeIp, const QString& source, const QString& target,
                             const QString& requestId) {
  Json m = message("tmux_session_merge");
  m["node_ip"] = wireText(nodeIp);
  m["source"] = wireText(source);
  m["target"] = wireText(target);
  m["request_id"] = wireText(requestId);
  return m;
}

Json agentIntentMessage(const QString& intent, const Json& context, const QString& requestId) {
  Json m = message("agent_intent");
  m["intent"] = wireText(intent);
  m["context"] = context;
  m["request_id"] = wireText(requestId);
  return m;
}

Json runRoutineMessage(const QString& routineId, const Json& input, const QString& requestId, const Json& locale) {
  Json m = message("run_routine");
  m["routine_id"] = wireText(routineId);
  m["input"] = input;
  m["request_id"] = wireText(requestId);
  m["locale"] = locale;
  return m;
}

QString paneViewPhaseName(PaneViewPhase phase) {
  switch (phase) {
    case PaneViewPhase::open: return QStringLiteral("open");
    case PaneViewPhase::heartbeat: return QStringLiteral("heartbeat");
    case PaneViewPhase::leave: return QStringLiteral("leave");
  }
  return QStringLiteral("open");
}

Json paneViewMessage(const QString& node, const QString& paneId, PaneViewPhase phase,
                     const std::optional<QString>& sessionName, std::optional<int> windowIndex) {
  Json m = paneMessage("pane_view", "node", node, paneId);
  m["phase"] = wireText(paneViewPhaseName(phase));
  putOptional(m, "session_name", sessionName);
  putOptional(m, "window_index", windowIndex);
  return m;
}

Json focusMessage(const QString& node, const QString& paneId) {
  return paneMessage("focus", "node", node, paneId);
}

Json viewportFocusMessage(const ViewportFocusFields& fields) {
  Json m = message("viewport_focus");
  m["connection_id"] = wireText(fields.connectionId);
  putOptional(m, "connection_name", fields.connectionName);
  putOptional(m, "node_ip", fields.nodeIp);
  putOptional(m, "session_name", fields.sessionName);
  putOptional(m, "window_index", fields.windowIndex);
  putOptional(m, "pane_id", fields.paneId);
  return m;
}

Json provisionAckMessage(const QString& id, const QString& status, const std::optional<QString>& clientId,
                         const std::optional<QString>& error) {
  Json m = message("provision_ack");
  m["id"] = wireText(id);
  m["status"] = wireText(status);
  putOptional(m, "client_id", clientId);
  putOptional(m, "error", error);
  return m;
}

Json deviceCommandResultMessage(const QString& requestId, const Json& result) {
  Json m = message("device_command_result");
  m["request_id"] = wireText(requestId);
  m["result"] = result;
  return m;
}

}  // namespace wendrake
