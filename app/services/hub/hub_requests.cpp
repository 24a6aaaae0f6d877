#include "app/services/hub/hub_requests.h"

#include <cmath>

#include "app/services/hub/hub_link.h"
#include "app/services/localization/locale_target.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/await_within.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

const Millis kMergeRetryWaits[] = {Millis(400), Millis(900), Millis(1600), Millis(2600)};

bool replyIsTrue(const Json& frame, std::string_view key) {
  const Json* value = json::member(frame, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::optional<QString> replyRequestId(const Json& frame) {
  const Json* value = json::member(frame, "request_id");
  if (!value || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get<std::string>());
}

// Removes the entry and hands back its completer, when one was open.
template <class T>
std::optional<Completer<T>> takePending(std::map<QString, Completer<T>>& table, const QString& id) {
  auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  Completer<T> completer = it->second;
  table.erase(it);
  if (completer.isCompleted()) return std::nullopt;
  return completer;
}

template <class T, class V>
void drainTable(std::map<QString, Completer<T>>& table, const V& value) {
  auto taken = std::exchange(table, {});
  for (auto& [id, completer] : taken) completer.complete(T(value));
}

Telemetry& routineTelemetry() { return Telemetry::instance(); }

}  // namespace

HubRequests::HubRequests(HubLink& link) : link_(link) {}

HubRequests::~HubRequests() { drainAll(); }

bool HubRequests::healthy() const { return link_.currentHubState().phase == HubPhase::protocolHealthy; }

std::size_t HubRequests::openRequestCount() const {
  return pendingTerminalInputs_.size() + pendingSessionMerges_.size() + pendingAgentIntents_.size() +
         pendingRoutines_.size();
}

QCoro::Task<bool> HubRequests::sendTerminalInput(QString nodeIp, QString paneId, QString data, HubInputKind kind) {
  if (!healthy()) co_return false;
  const AliveToken alive = alive_.token();
  const QString id = link_.nextRequestId();
  Completer<bool> pending;
  pendingTerminalInputs_.emplace(id, pending);
  link_.send(terminalInputMessage(nodeIp, paneId, kind, data, id));
  const std::optional<bool> acked = co_await awaitWithin(pending.future(), kHubTerminalInputTimeout);
  if (!acked && alive) pendingTerminalInputs_.erase(id);
  co_return acked.value_or(false);
}

bool HubRequests::isTransientFailure(const HubCommandAck& ack) {
  if (ack.ok) return false;
  const QString reason = ack.reason.value_or(QString()).trimmed().toLower();
  if (reason.isEmpty()) return true;
  for (const char* phrase : {"not connected", "disconnected", "timed out", "timeout", "unreachable", "no daemon"}) {
    if (reason.contains(QLatin1String(phrase))) return true;
  }
  return false;
}

QCoro::Task<HubCommandAck> HubRequests::mergeTmuxSessionResult(QString nodeIp, QString source, QString target) {
  const AliveToken alive = alive_.token();
  HubCommandAck ack;
  for (int attempt = 1; attempt <= kHubMergeAttempts; ++attempt) {
    if (attempt > 1) {
      co_await delay(kMergeRetryWaits[attempt - 2]);
      if (!alive) co_return HubCommandAck::transportDisconnected();
    }
    ack = co_await _mergeOnce(nodeIp, source, target);
    if (!alive) co_return ack;
    if (ack.ok || !isTransientFailure(ack)) co_return ack;
  }
  co_return ack;
}

QCoro::Task<HubCommandAck> HubRequests::_mergeOnce(const QString& nodeIp, const QString& source,
                                                   const QString& target) {
  if (!healthy()) co_return HubCommandAck::hubDisconnected();
  const AliveToken alive = alive_.token();
  const QString id = link_.nextRequestId();
  Completer<HubCommandAck> pending;
  pendingSessionMerges_.emplace(id, pending);
  link_.send(tmuxSessionMergeMessage(nodeIp, source, target, id));
  const std::optional<HubCommandAck> ack = co_await awaitWithin(pending.future(), kHubMergeTimeout);
  if (!ack && alive) pendingSessionMerges_.erase(id);
  co_return ack.value_or(HubCommandAck::mergeTimedOut());
}

QCoro::Task<std::optional<HubAgentIntentResult>> HubRequests::sendAgentIntent(QString intent, Json context) {
  if (!healthy()) co_return std::nullopt;
  const AliveToken alive = alive_.token();
  const QString id = link_.nextRequestId();
  Completer<std::optional<HubAgentIntentResult>> pending;
  pendingAgentIntents_.emplace(id, pending);
  link_.send(agentIntentMessage(intent, context, id));
  auto result = co_await awaitWithin(pending.future(), kHubAgentIntentTimeout);
  if (!result && alive) pendingAgentIntents_.erase(id);
  co_return result ? *result : std::nullopt;
}

QCoro::Task<std::optional<Json>> HubRequests::sendRunRoutine(Json input, QString routineId,
                                                             HubRoutineOptions options) {
  const QString id = link_.nextRequestId();
  Json ctx = Json::object();
  ctx["routine"] = json::toStd(routineId);
  ctx["req"] = json::toStd(id);
  for (const char* key : {"nodeIp", "sessionName", "windowIndex", "targetPaneId", "paneId", "splitDirection"}) {
    const Json* value = json::member(input, key);
    if (value && !value->is_null()) ctx[key] = *value;
  }
  if (!healthy()) {
    routineTelemetry().warn(QStringLiteral("hub.routine"), QStringLiteral("dropped_disconnected"), ctx);
    co_return std::nullopt;
  }
  const AliveToken alive = alive_.token();
  Completer<std::optional<Json>> pending;
  pendingRoutines_.emplace(id, pending);
  if (options.onChunk) routineChunkListeners_.emplace(id, std::move(options.onChunk));
  const qint64 startedMs = Clock::current().wallMillis();
  routineTelemetry().info(QStringLiteral("hub.routine"), QStringLiteral("send"), ctx);
  link_.send(runRoutineMessage(routineId, input, id, link_.deps().localeIntentPayload()));

  const Millis timeout = options.timeout.value_or(kHubRoutineTimeout);
  auto result = co_await awaitWithin(pending.future(), timeout);
  const qint64 elapsedMs = Clock::current().wallMillis() - startedMs;
  if (!result) {
    if (alive) {
      pendingRoutines_.erase(id);
      routineChunkListeners_.erase(id);
    }
    Json late = ctx;
    late["elapsed_ms"] = elapsedMs;
    late["timeout_s"] = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    routineTelemetry().warn(QStringLiteral("hub.routine"), QStringLiteral("timeout"), late);
    co_return std::nullopt;
  }
  if (!*result) co_return std::nullopt;  // drained on transport loss
  const Json& reply = **result;
  const bool success = replyIsTrue(reply, "success");
  Json done = ctx;
  done["elapsed_ms"] = elapsedMs;
  done["success"] = success;
  if (const Json* error = json::member(reply, "error"); error && !error->is_null()) done["error"] = *error;
  routineTelemetry().log(success ? TelemetryLevel::info : TelemetryLevel::warn, QStringLiteral("hub.routine"),
                         QStringLiteral("result"), done);
  co_return reply;
}

bool HubRequests::handleReply(const QString& type, const Json& frame) {
  const auto is = [&type](const char* name) { return type == QLatin1String(name); };
  if (is("terminal_input_ack")) {
    const auto id = replyRequestId(frame);
    if (!id) return true;
    if (auto pending = takePending(pendingTerminalInputs_, *id)) pending->complete(replyIsTrue(frame, "ok"));
    return true;
  }
  if (is("tmux_session_merge_ack")) {
    const auto id = replyRequestId(frame);
    if (!id) return true;
    auto ack = HubCommandAck::fromMergeAck(frame);
    if (!ack) throw std::runtime_error(ack.error().describe().toStdString());
    if (auto pending = takePending(pendingSessionMerges_, *id)) pending->complete(std::move(ack).value());
    return true;
  }
  if (is("agent_intent_response")) {
    const auto id = replyRequestId(frame);
    if (!id) return true;
    auto result = HubAgentIntentResult::fromJson(frame);
    if (!result) throw std::runtime_error(result.error().describe().toStdString());
    if (auto pending = takePending(pendingAgentIntents_, *id)) {
      pending->complete(std::optional<HubAgentIntentResult>(std::move(result).value()));
    }
    return true;
  }
  if (is("run_routine_chunk")) {
    const auto id = replyRequestId(frame);
    if (!id) return true;
    const auto listener = routineChunkListeners_.find(*id);
    const Json* chunk = json::member(frame, "chunk");
    if (listener == routineChunkListeners_.end() || !chunk || !chunk->is_object()) return true;
    // A copy: the callback may end the routine and with it its own entry.
    const auto onChunk = listener->second;
    onChunk(*chunk);
    return true;
  }
  if (is("run_routine_result")) {
    const auto id = replyRequestId(frame);
    if (!id) return true;
    routineChunkListeners_.erase(*id);
    if (auto pending = takePending(pendingRoutines_, *id)) {
      pending->complete(std::optional<Json>(frame));
      return true;
    }
    Json ctx = Json::object();
    ctx["req"] = json::toStd(*id);
    ctx["success"] = replyIsTrue(frame, "success");
    routineTelemetry().warn(QStringLiteral("hub.routine"), QStringLiteral("result_late"), ctx);
    return true;
  }
  return false;
}

void HubRequests::drainAll(bool disconnected) {
  drainTable(pendingTerminalInputs_, false);
  drainTable(pendingSessionMerges_, HubCommandAck::transportDisconnected());
  drainTable(pendingAgentIntents_, std::nullopt);
  const std::size_t routines = pendingRoutines_.size();
  drainTable(pendingRoutines_, std::nullopt);
  if (disconnected && routines > 0) {
    Json ctx = Json::object();
    ctx["count"] = routines;
    routineTelemetry().warn(QStringLiteral("hub.routine"), QStringLiteral("drained_on_disconnect"), ctx);
  }
  routineChunkListeners_.clear();
}

void HubRequests::markPaneView(const QString& node, const QString& paneId, PaneViewPhase phase,
                               const std::optional<QString>& sessionName, std::optional<int> windowIndex) {
  link_.send(paneViewMessage(node, paneId, phase, sessionName, windowIndex));
  if (phase == PaneViewPhase::heartbeat) return;
  link_.deps().markPaneReadLocally(node, paneId);
  syncUnreadBadge();
}

void HubRequests::focusPane(const QString& node, const QString& paneId) { link_.send(focusMessage(node, paneId)); }

void HubRequests::publishViewportFocus(const ViewportFocusFields& fields) { link_.send(viewportFocusMessage(fields)); }

void HubRequests::sendProvisionAck(const QString& proposalId, const QString& status,
                                   const std::optional<QString>& error) {
  const std::optional<ClientIdentity> identity = link_.deps().clientIdentity();
  const std::optional<QString> clientId = identity ? std::optional<QString>(identity->clientId) : std::nullopt;
  link_.send(provisionAckMessage(proposalId, status, clientId, error));
}

void HubRequests::syncUnreadBadge() {
  const auto count = link_.deps().unreadPaneCount();
  link_.seams().setAppBadgeCount(int(count));
}

}  // namespace wendrake
