#include "app/services/project_plugins/project_plugin_client.h"

#include <QUrl>

#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

Json text(const QString& value) { return json::toStd(value); }

// Whatever body came back, also with a status outside 2xx; none without an answer.
std::optional<Json> answerBody(const Result<HttpResponse, HttpError>& result) {
  if (result) return json::parse(result.value().body);
  if (result.error().kind == HttpError::Kind::status) return json::parse(result.error().body);
  return std::nullopt;
}

// A body that starts with the plugin it is about, on which machine.
Json pluginBody(const QString& machine, const QString& pluginId, const QString& pluginVersion) {
  Json body = Json::object();
  body["machine"] = text(machine);
  body["plugin_id"] = text(pluginId);
  body["plugin_version"] = text(pluginVersion);
  return body;
}

// The frame holds the client for the whole exchange.
QCoro::Task<Result<HttpResponse, HttpError>> postPlugin(std::shared_ptr<HttpClient> http, QString url, Json body,
                                                        QString token) {
  auto sending = http->send(HttpRequest{.method = "POST",
                                         .url = QUrl(url),
                                         .json = std::move(body),
                                         .bearerToken = token,
                                         .connectTimeout = ProjectPluginClient::kRequestTimeout,
                                         .responseTimeout = ProjectPluginClient::kRequestTimeout,
                                         .usageTag = QStringLiteral("project_plugins")});
  co_return co_await std::move(sending);
}

}  // namespace

ProjectPluginClient::ProjectPluginClient(QString baseUrl, QString accessToken)
    : baseUrl_(std::move(baseUrl)), accessToken_(std::move(accessToken)), http_(std::make_shared<HttpClient>()) {}

Json ProjectPluginClient::evaluateBody(const PluginEvaluateRequest& request) {
  Json body = pluginBody(request.machine, request.pluginId, request.pluginVersion);
  body["project_root"] = text(request.projectRoot);
  body["cwd"] = text(request.cwd);
  if (request.selection && !request.selection->isEmpty()) body["selection"] = text(*request.selection);
  if (request.paneId && !request.paneId->isEmpty()) body["pane_id"] = text(*request.paneId);
  return body;
}

Json ProjectPluginClient::actionBody(const PluginActionRequest& request) {
  Json body = pluginBody(request.machine, request.pluginId, request.pluginVersion);
  body["action_id"] = text(request.actionId);
  body["report"] = request.report;
  body["project_root"] = text(request.projectRoot);
  return body;
}

QCoro::Task<std::optional<PluginReport>> ProjectPluginClient::evaluate(PluginEvaluateRequest request) const {
  auto posting =
      postPlugin(http_, baseUrl_ + QStringLiteral("/v1/project-plugins/report"), evaluateBody(request), accessToken_);
  const Result<HttpResponse, HttpError> result = co_await std::move(posting);
  if (!result || result.value().status != 200) co_return std::nullopt;
  const std::optional<Json>& body = result.value().json();
  if (!body) co_return std::nullopt;
  co_return PluginReport::fromReply(*body);
}

QCoro::Task<PluginActionOutcome> ProjectPluginClient::runAction(PluginActionRequest request) const {
  auto posting =
      postPlugin(http_, baseUrl_ + QStringLiteral("/v1/project-plugins/action"), actionBody(request), accessToken_);
  const Result<HttpResponse, HttpError> result = co_await std::move(posting);
  const std::optional<Json> body = answerBody(result);
  if (!body || !body->is_object()) co_return PluginActionOutcome::failed();
  const auto error = body->find("error");
  if (error != body->end() && !error->is_null()) co_return PluginActionOutcome::failed();
  const auto outcome = body->find("outcome");
  if (outcome == body->end() || outcome->is_null()) co_return PluginActionOutcome::failed();
  co_return PluginActionOutcome::fromJson(*body);
}

}  // namespace wendrake
