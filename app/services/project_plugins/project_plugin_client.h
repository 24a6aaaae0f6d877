#pragma once
// The hub client of project plugins: evaluates one plugin against one project and
// runs one of its actions. A small value of the hub's HTTP base and the account's
// access token; neither call ever raises: a failed report is none, a failed action
// the failed outcome.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/project_plugins/plugin_action_outcome.h"
#include "app/services/project_plugins/plugin_contribution.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class HttpClient;

struct PluginEvaluateRequest {
  QString machine;  // the hub's node name of the machine
  QString projectRoot;
  QString cwd;
  std::optional<QString> paneId;     // sent only when not empty
  std::optional<QString> selection;  // sent only when not empty
  QString pluginId;
  QString pluginVersion;
};

struct PluginActionRequest {
  QString actionId;
  QString machine;
  QString pluginId;
  QString pluginVersion;
  QString projectRoot;
  Json report = Json::object();  // what the plugin's evaluation returned, unchanged
};

class ProjectPluginClient {
 public:
  // The whole exchange, reply included.
  static constexpr Millis kRequestTimeout{12'000};

  ProjectPluginClient(QString baseUrl, QString accessToken);

  const QString& baseUrl() const { return baseUrl_; }
  const QString& accessToken() const { return accessToken_; }

  QCoro::Task<std::optional<PluginReport>> evaluate(PluginEvaluateRequest request) const;
  // The status is not looked at: any answer whose body carries an outcome is read.
  QCoro::Task<PluginActionOutcome> runAction(PluginActionRequest request) const;

  // The body texts, keys in wire order.
  static Json evaluateBody(const PluginEvaluateRequest& request);
  static Json actionBody(const PluginActionRequest& request);

  bool operator==(const ProjectPluginClient& other) const {
    return baseUrl_ == other.baseUrl_ && accessToken_ == other.accessToken_;
  }

 private:
  QString baseUrl_;
  QString accessToken_;
  // Shared by the copies of one client value; a call keeps it alive until it ends.
  std::shared_ptr<HttpClient> http_;
};

}  // namespace wendrake
