#include "app/services/hub/hub_http_fallbacks.h"

#include <algorithm>
#include <exception>

#include <QUrl>
#include <QUuid>

#include "app/models/hub_tree.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/device/device_command_dispatcher.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_requests.h"
#include "app/services/hub/hub_url.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/network_usage_diagnostics.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {

namespace {

void fallbackLog(const QString& message) { consoleLog(u"HubProvider", message); }

const QString kTokenInTheClear =
    QStringLiteral("refused: the access token goes over plain http only to a loopback host");

Millis fallbackElapsed(Millis since) { return Clock::current().monotonic() - since; }

// The answer's body as a JSON object; throws otherwise.
Json answerObject(const HttpResponse& response) {
  const std::optional<Json>& body = response.json();
  if (!body || !body->is_object()) throw std::runtime_error("answer is not a JSON object");
  return *body;
}

}  // namespace

std::optional<QUrl> hubHttpUrl(const QString& wsUrl, const QString& path) {
  if (wsUrl.isEmpty()) return std::nullopt;
  return QUrl(hubHttpBase(wsUrl) + path);
}

HubHttpFallbacks::HubHttpFallbacks(HubLink& link) : link_(link), http_(std::make_unique<HttpClient>()) {}

HubHttpFallbacks::~HubHttpFallbacks() { commandsTimer_.stop(); }

QString HubHttpFallbacks::accessToken() const { return link_.deps().auth().state().token(); }

bool HubHttpFallbacks::commandsKnown() const {
  const HubState& state = link_.currentHubState();
  return !state.topCommands.isEmpty() || !state.perPaneCommands.empty();
}

QCoro::Task<std::optional<HttpResponse>> HubHttpFallbacks::getReported(QUrl url, Millis timeout,
                                                                       UsageCategory category, QString label,
                                                                       Millis started) {
  const AliveToken alive = alive_.token();
  const QString token = accessToken();
  if (!token.isEmpty() && !mayCarryToken(url)) throw std::runtime_error(kTokenInTheClear.toStdString());
  HttpRequest request{.url = url, .bearerToken = token, .connectTimeout = timeout, .responseTimeout = timeout};
  auto result = co_await http_->send(std::move(request));
  if (!alive) co_return std::nullopt;
  auto& network = NetworkUsageDiagnostics::instance();
  const int status = result ? result.value().status : result.error().status;
  if ((!result && result.error().kind == HttpError::Kind::status) || (result && status != 200)) {
    network.httpResult(category, fallbackElapsed(started), label, url, {.ok = false, .statusCode = status});
    co_return std::nullopt;
  }
  if (!result) throw std::runtime_error(result.error().describe().toStdString());
  network.httpResult(category, fallbackElapsed(started), label, url,
                     {.recordUsage = true, .responseBytes = result.value().body.size(), .statusCode = status});
  co_return std::move(result).value();
}

QCoro::Task<std::optional<HubTreeSnapshot>> HubHttpFallbacks::fetchTreeSnapshot(Millis timeout) {
  const AliveToken alive = alive_.token();
  const Millis started = Clock::current().monotonic();
  const QString label = QStringLiteral("hub_tree_state");
  const auto url = hubHttpUrl(link_.deps().hubUrl(), QStringLiteral("/state"));
  if (!url) co_return std::nullopt;
  try {
    auto fetching = getReported(*url, timeout, UsageCategory::sessionTreeHttpFetch, label, started);
    const std::optional<HttpResponse> response = co_await std::move(fetching);
    if (!alive || !response) co_return std::nullopt;
    const Json body = answerObject(*response);
    const Json* tree = json::member(body, "tree_snapshot");
    if (!tree || !tree->is_object()) co_return std::nullopt;
    auto snapshot = HubTreeSnapshot::fromJson(*tree);
    if (!snapshot) throw std::runtime_error(snapshot.error().describe().toStdString());
    link_.replaceHubState(link_.currentHubState().copyWith({.treeSnapshot = snapshot.value()}));
    link_.dispatch().seams().treeSnapshot(snapshot.value());
    co_return std::move(snapshot).value();
  } catch (const std::exception& e) {
    const QString error = QString::fromUtf8(e.what());
    fallbackLog(QStringLiteral("Tree snapshot HTTP error: ") + error);
    NetworkUsageDiagnostics::instance().httpResult(UsageCategory::sessionTreeHttpFetch, fallbackElapsed(started),
                                                   label, *url, {.error = error, .ok = false});
  }
  co_return std::nullopt;
}

QCoro::Task<void> HubHttpFallbacks::fetchPaneStates() {
  const AliveToken alive = alive_.token();
  Telemetry::instance().info(QStringLiteral("hub.http"), QStringLiteral("fetch_pane_states_start"));
  const Millis started = Clock::current().monotonic();
  auto& network = NetworkUsageDiagnostics::instance();
  const QString label = QStringLiteral("hub_briefings_state");
  const auto url = hubHttpUrl(link_.deps().hubUrl(), QStringLiteral("/state"));
  QString error;
  try {
    if (!url) throw std::runtime_error("hub URL unavailable");
    auto fetching = getReported(*url, paneStatesTimeout_, UsageCategory::hubStateHttpFetch, label, started);
    const std::optional<HttpResponse> response = co_await std::move(fetching);
    if (!alive || !response) co_return;
    const Json body = answerObject(*response);
    const Json* states = json::member(body, "pane_states");
    const Json noStates = Json::array();
    const Json& list = states && !states->is_null() ? *states : noStates;
    const Json* flag = json::member(body, "pane_states_authoritative");
    const bool authoritative = flag && flag->is_boolean() && flag->get<bool>();
    const Json* prompts = json::member(body, "agent_prompts");

    paneStatesTimeout_ = kHubPaneStatesTimeoutMin;
    auto projections = parsePaneStateProjections(list);
    if (!projections) throw std::runtime_error(projections.error().toStdString());
    std::optional<QList<RecentAgentPrompt>> recent;
    if (prompts && !prompts->is_null()) {
      auto parsed = parseRecentAgentPrompts(*prompts);
      if (!parsed) throw std::runtime_error(parsed.error().toStdString());
      recent = std::move(parsed).value();
    }
    link_.dispatch().seams().paneStates(projections.value(), authoritative);
    link_.requests().syncUnreadBadge();
    if (recent) link_.replaceHubState(link_.currentHubState().copyWith({.recentAgentPrompts = std::move(*recent)}));
    fallbackLog(QStringLiteral("Pane state HTTP: loaded %1 panes").arg(projections.value().size()) +
                (authoritative ? QStringLiteral(" (authoritative)") : QString()));
    co_return;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!alive) co_return;
  fallbackLog(QStringLiteral("Pane state HTTP error: ") + error);
  if (url) {
    network.httpResult(UsageCategory::hubStateHttpFetch, fallbackElapsed(started), label, *url,
                       {.error = error, .ok = false});
  }
  paneStatesTimeout_ = std::clamp(paneStatesTimeout_ * 2, kHubPaneStatesTimeoutMin, kHubPaneStatesTimeoutMax);
}

void HubHttpFallbacks::scheduleCommandsFallback(Millis delay, bool reset) {
  if (reset) commandsFallbackAttempts_ = 0;
  if (commandsKnown()) return;
  commandsTimer_.start(delay, [this] { onCommandsTimer(); });
}

void HubHttpFallbacks::cancelCommandsFallback() { commandsTimer_.stop(); }

void HubHttpFallbacks::onCommandsTimer() {
  auto run = [](HubHttpFallbacks* self, AliveToken alive) -> QCoro::Task<void> {
    co_await self->fetchCommands();
    if (!alive || self->commandsKnown()) co_return;
    ++self->commandsFallbackAttempts_;
    if (self->commandsFallbackAttempts_ >= kHubCommandsFallbackMaxAttempts) co_return;
    const Millis next = std::clamp(Millis(5'000 * self->commandsFallbackAttempts_ + 10'000), Millis(10'000),
                                   Millis(30'000));
    self->scheduleCommandsFallback(next);
  };
  spawn(run(this, alive_.token()), "hub commands fallback");
}

QCoro::Task<void> HubHttpFallbacks::fetchCommands() {
  if (commandsKnown()) co_return;
  const AliveToken alive = alive_.token();
  const Millis started = Clock::current().monotonic();
  auto& network = NetworkUsageDiagnostics::instance();
  const QString label = QStringLiteral("hub_commands");
  const auto url = hubHttpUrl(link_.deps().hubUrl(), QStringLiteral("/commands"));
  QString error;
  try {
    if (!url) throw std::runtime_error("hub URL unavailable");
    auto fetching = getReported(*url, kHubCommandsFetchTimeout, UsageCategory::hubCommands, label, started);
    const std::optional<HttpResponse> response = co_await std::move(fetching);
    if (!alive || !response) co_return;
    // The push may have brought them meanwhile; it wins.
    if (commandsKnown()) co_return;
    auto parsed = parseHubCommandSuggestions(answerObject(*response));
    if (!parsed) throw std::runtime_error(parsed.error().toStdString());
    HubCommandSuggestions suggestions = std::move(parsed).value();
    if (suggestions.empty()) co_return;
    const auto globalCount = suggestions.global.size();
    const auto perPaneCount = suggestions.perPane.size();
    link_.replaceHubState(link_.currentHubState().copyWith(
        {.topCommands = std::move(suggestions.global), .perPaneCommands = std::move(suggestions.perPane)}));
    fallbackLog(QStringLiteral("Commands HTTP fallback: %1 global, %2 per-pane").arg(globalCount).arg(perPaneCount));
    co_return;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!alive) co_return;
  fallbackLog(QStringLiteral("Commands HTTP error: ") + error);
  if (url) network.httpResult(UsageCategory::hubCommands, fallbackElapsed(started), label, *url, {.error = error, .ok = false});
}

QCoro::Task<void> HubHttpFallbacks::handleDeviceCommand(Json message) {
  const AliveToken alive = alive_.token();
  const Json* idValue = json::member(message, "request_id");
  const QString requestId = idValue && idValue->is_string() ? QString::fromStdString(idValue->get<std::string>())
                                                            : QUuid::createUuid().toString(QUuid::WithoutBraces);
  const Json* commandValue = json::member(message, "command");
  const std::string command = commandValue && commandValue->is_string() ? commandValue->get<std::string>() : "";

  Json result = Json::object();
  DeviceCommandDispatcher* dispatcher = deviceCommandDispatcher();
  if (!dispatcher) {
    result["ok"] = false;
    result["error"] = "dispatcher_unavailable";
  } else if (command.empty()) {
    result["ok"] = false;
    result["error"] = "missing_command";
  } else {
    // The command is the message's alone: arguments never name or rename it.
    Json call = Json::object();
    call["command"] = command;
    if (const Json* args = json::member(message, "args"); args && args->is_object()) {
      for (auto it = args->begin(); it != args->end(); ++it) {
        if (it.key() == "command" || it.key() == "cmd") continue;
        call[it.key()] = it.value();
      }
    }
    try {
      result = co_await dispatcher->handleRemote(std::move(call), requestId);
    } catch (const std::exception& e) {
      result = Json::object();
      result["ok"] = false;
      result["error"] = "command_failed";
      result["detail"] = e.what();
    } catch (...) {
      result = Json::object();
      result["ok"] = false;
      result["error"] = "command_failed";
      result["detail"] = "unknown error";
    }
    if (!alive) co_return;
  }
  link_.send(deviceCommandResultMessage(requestId, result));
}

QCoro::Task<Json> HubHttpFallbacks::fetchTessarchContextPreview(QString connectionId,
                                                                std::optional<QString> connectionName,
                                                                std::optional<QString> nodeIp) {
  const AliveToken alive = alive_.token();
  const auto url = hubHttpUrl(link_.deps().hubUrl(), QStringLiteral("/v1/admin/tessarch/context"));
  if (!url) co_return Json();
  try {
    const QString token = accessToken();
    if (!token.isEmpty() && !mayCarryToken(*url)) throw std::runtime_error(kTokenInTheClear.toStdString());
    Json body = Json::object();
    body["connection_id"] = json::toStd(connectionId);
    if (connectionName) body["connection_name"] = json::toStd(*connectionName);
    if (nodeIp) body["node_ip"] = json::toStd(*nodeIp);
    HttpRequest request{.method = "POST",
                        .url = *url,
                        .json = std::move(body),
                        .bearerToken = token,
                        .connectTimeout = kHubContextPreviewConnectTimeout};
    auto result = co_await http_->send(std::move(request));
    if (!alive) co_return Json();
    const int status = result ? result.value().status : result.error().status;
    if ((!result && result.error().kind == HttpError::Kind::status) || (result && status != 200)) {
      fallbackLog(QStringLiteral("fetchTessarchContextPreview failed: ") + QString::number(status));
      co_return Json();
    }
    if (!result) throw std::runtime_error(result.error().describe().toStdString());
    const Json answer = answerObject(result.value());
    link_.dispatch().seams().contextPreview(answer);
    const Json* context = json::member(answer, "context");
    co_return context ? *context : Json();
  } catch (const std::exception& e) {
    fallbackLog(QStringLiteral("fetchTessarchContextPreview error: ") + QString::fromUtf8(e.what()));
  }
  co_return Json();
}

}  // namespace wendrake
