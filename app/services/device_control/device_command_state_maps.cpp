// The maps that several commands embed: the terminal state of the one session and
// the shared daemon client, the lease, the account state and the assistant state.
// Every map tolerates missing state: absent parts give null fields, never a failure.
#include <QDateTime>

#include "app/models/app_settings.h"
#include "app/models/mesh_state.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/session/session_service.h"
#include "app/services/tessarch/global_tessarch_state.h"
#include "app/services/terminal/terminal_scroll_anchor.h"
#include "app/services/terminal/terminal_polling_service.h"

namespace wendrake {

Json DeviceCommandRunner::_leaseStateJson(const std::optional<DaemonLeaseState>& lease) {
  if (!lease) return nullptr;
  const qint64 now = Clock::current().wallMillis();
  Json out = Json::object();
  out["status"] = lease->status.toStdString();
  out["paneId"] = lease->paneId.toStdString();
  out["leaseId"] = lease->leaseId.toStdString();
  out["viewportId"] = lease->viewportId.toStdString();
  out["reason"] = lease->reason.toStdString();
  out["ownerUsername"] = lease->ownerUsername.toStdString();
  out["ownerAccountId"] = lease->ownerAccountId.toStdString();
  out["ownerDeviceId"] = lease->ownerDeviceId.toStdString();
  out["timeoutMs"] = lease->timeoutMs;
  out["remainingMs"] = lease->currentRemainingMs(now);
  out["receivedAgeMs"] = std::max<qint64>(0, now - lease->receivedAtMs);
  return out;
}

Json DeviceCommandRunner::_daemonJson() {
  const std::shared_ptr<DaemonClient> client = holders_.daemonClient();
  Json out = Json::object();
  if (!client) {
    out["state"] = daemonConnectionStateName(DaemonConnectionState::disconnected).toStdString();
    for (const char* key : {"transport", "route", "target", "expectedPaneId"}) out[key] = nullptr;
    out["attachGeneration"] = 0;
    out["attachSerial"] = 0;
    out["attachConfirmedSerial"] = 0;
    out["hasUnconfirmedAttach"] = false;
    out["lease"] = nullptr;
    return out;
  }
  const qint64 serial = client->attachRequestSerial();
  const qint64 confirmed = client->confirmedAttachSerial();
  out["state"] = daemonConnectionStateName(client->state()).toStdString();
  out["transport"] = json::textOrNull(client->transportName());
  out["route"] = json::textOrNull(client->routeName());
  out["target"] = json::textOrNull(client->routeTarget());
  out["expectedPaneId"] = json::textOrNull(client->attachedPaneId());
  out["attachGeneration"] = client->attachGeneration();
  out["attachSerial"] = serial;
  out["attachConfirmedSerial"] = confirmed;
  out["hasUnconfirmedAttach"] = serial > 0 && confirmed < serial;
  out["lease"] = _leaseStateJson(client->leaseState());
  return out;
}

Json DeviceCommandRunner::_terminalStateJson(const std::optional<QString>& connectionId) {
  SessionServiceNotifier& sessionService = holders_.sessionService();
  const SessionState& session = sessionService.state();
  const std::optional<QString> id = connectionId ? connectionId : session.connectionId;
  const MachineState* machine = holders_.meshState()[id];
  const std::optional<TmuxCursor> cursor = machine ? machine->cursor : std::nullopt;
  const DeviceControlPaneCells display = holders_.paneDisplayCells();
  const AppSettings& settings = holders_.settings();
  const TerminalPollingState& polling = holders_.terminalPolling();
  const std::optional<TerminalContent>& content = polling.lastContent;

  Json out = Json::object();
  out["connectionId"] = json::textOrNull(id);
  out["ioMode"] = terminalIOModeName(session.ioMode).toStdString();
  out["isSettingUp"] = session.isSettingUp;
  out["isResyncing"] = std::holds_alternative<AttachResyncing>(session.attach);
  out["setupError"] = json::textOrNull(session.setupError);
  out["attach"] = attachStateKindName(session.attach).toStdString();
  out["attachDebug"] = sessionService.attachDebugSnapshot();
  out["daemon"] = _daemonJson();
  out["session"] = cursor ? Json(cursor->session.toStdString()) : Json(nullptr);
  out["windowIndex"] = cursor ? Json(cursor->windowIndex) : Json(nullptr);
  out["paneId"] = cursor ? json::textOrNull(cursor->paneId) : Json(nullptr);
  out["displayCols"] = display.cols;
  out["displayRows"] = display.rows;
  out["savedCols"] = settings.terminalCols;
  out["lastContentConnectionId"] = content ? Json(content->connectionId().toStdString()) : Json(nullptr);
  out["lastContentPaneId"] = content ? json::textOrNull(content->paneId()) : Json(nullptr);
  out["lastContentLen"] = content ? content->content().size() : 0;
  out["lastContentCols"] = content ? Json(content->paneWidth()) : Json(nullptr);
  out["lastContentRows"] = content ? Json(content->paneHeight()) : Json(nullptr);
  out["lastFrameAgeMs"] =
      polling.lastFrameAt ? Json(std::max<qint64>(0, Clock::current().wallMillis() - polling.lastFrameAt->toMSecsSinceEpoch()))
                          : Json(nullptr);

  Json scroll = Json::object();
  scroll["alternateOn"] = content ? Json(content->alternateOn()) : Json(nullptr);
  scroll["mouseReportingOn"] = content ? Json(content->mouseReportingOn()) : Json(nullptr);
  const bool prewarmed = content && content->scrollbackHistory() && !content->scrollbackHistory()->isEmpty();
  scroll["hasPrewarmedHistory"] = prewarmed;
  scroll["scrollbackMode"] = scrollbackModeName(settings.scrollbackMode).toStdString();
  QString gesture = QStringLiteral("unknown");
  if (content) {
    // What the terminal view, which always has both scroll handlers, would choose.
    const AnsiScrollGestureFacts facts{.alternateOn = content->alternateOn(),
                                       .hasScrollbackHistory = prewarmed,
                                       .hasRemoteScroll = true,
                                       .hasVirtualizedScroll = true,
                                       .mouseReportingOn = content->mouseReportingOn()};
    gesture = ansiScrollGestureTargetName(resolveAnsiTextScrollGestureTarget(facts, settings.scrollbackMode));
  }
  scroll["gestureTarget"] = gesture.toStdString();
  scroll["queue"] = sessionService.wheelQueueSnapshot();
  out["scroll"] = std::move(scroll);
  return out;
}

Json DeviceCommandRunner::_authJson() {
  const AuthState& auth = holders_.auth().state();
  Json out = Json::object();
  out["status"] = authStatusName(auth.status).toStdString();
  out["authenticated"] = auth.status == AuthStatus::authenticated;
  auto optional = [&out](const char* key, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) out[key] = value->toStdString();
  };
  optional("accountId", auth.accountId);
  optional("deviceId", auth.deviceId);
  optional("familyId", auth.familyId);
  optional("username", auth.username);
  if (auth.accessExpiresAt) out["accessExpiresAt"] = *auth.accessExpiresAt;
  optional("error", auth.error);
  // The access token is never part of this map.
  return out;
}

Json DeviceCommandRunner::_tessarchJson() {
  const GlobalTessarchState& state = holders_.tessarchState();
  Json out = Json::object();
  out["panelOpen"] = state.panelOpen;
  out["sending"] = state.sending;
  Json messages = Json::array();
  for (const TessarchConversationMessage& m : state.messages) {
    messages.push_back(Json{{"fromUser", m.fromUser}, {"text", m.text.toStdString()}, {"status", m.status.toStdString()},
                            {"ok", m.ok}});
  }
  out["messages"] = std::move(messages);
  if (const std::optional<TessarchPendingQuestion>& q = state.pendingQuestion) {
    Json question = Json::object();
    question["questionId"] = q->id.toStdString();
    question["question"] = q->question.toStdString();
    question["inputMode"] = q->inputMode.toStdString();
    question["kind"] = q->kind.toStdString();
    auto optional = [&question](const char* key, const std::optional<QString>& value) {
      if (value) question[key] = value->toStdString();
    };
    optional("title", q->title);
    optional("body", q->body);
    optional("copyText", q->copyText);
    optional("codeBlock", q->codeBlock);
    Json choices = Json::array();
    for (const TessarchQuestionChoice& c : q->choices) {
      Json choice = Json{{"id", c.id.toStdString()}, {"label", c.label.toStdString()}};
      if (c.description) choice["description"] = c.description->toStdString();
      if (c.style) choice["style"] = c.style->toStdString();
      choices.push_back(std::move(choice));
    }
    question["choices"] = std::move(choices);
    question["required"] = q->required;
    optional("contextKey", q->contextKey);
    out["pendingQuestion"] = std::move(question);
  }
  return out;
}

}  // namespace wendrake
