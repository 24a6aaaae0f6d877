#include "app/services/hub/agent_registry_sync.h"

#include <QUrl>

#include "app/models/agent_registry.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr auto kRegistryTag = u"agent-registry";

}  // namespace

AgentRegistrySync::AgentRegistrySync(PreferenceStore& prefs, std::function<QString()> hubUrl,
                                     std::function<QString()> accessToken)
    : prefs_(prefs),
      hubUrl_(std::move(hubUrl)),
      accessToken_(std::move(accessToken)),
      http_(std::make_unique<HttpClient>()) {
  // Before any fetch can start, so a stale saved payload never lands on a fresh one.
  AgentRegistry::loadCache(prefs_);
}

AgentRegistrySync::~AgentRegistrySync() = default;

void AgentRegistrySync::onAuthChanged(bool authenticated, const std::optional<QString>& accountId) {
  if (!authenticated || accountId == lastFetchAccountId_) return;
  lastFetchAccountId_ = accountId;
  spawn(fetch(++generation_), "AgentRegistrySync.fetch");
}

QCoro::Task<void> AgentRegistrySync::fetch(int generation) {
  const QString token = accessToken_ ? accessToken_() : QString();
  if (token.isEmpty()) co_return;
  const QUrl url(hubHttpBase(hubUrl_ ? hubUrl_() : QString()) + QStringLiteral("/v1/agent-registry"));
  if (!url.isValid() || url.host().isEmpty()) {
    consoleLog(kRegistryTag, QStringLiteral("fetch failed: invalid hub address"));
    co_return;
  }
  HttpRequest request{.method = "GET",
                      .url = url,
                      .bearerToken = token,
                      .connectTimeout = Millis(kFetchTimeoutMs),
                      .responseTimeout = Millis(kFetchTimeoutMs),
                      .usageTag = QStringLiteral("agent_registry")};
  const AliveToken alive = alive_.token();
  ++fetching_;
  auto result = co_await http_->send(std::move(request));
  if (!alive) co_return;
  --fetching_;
  if (generation != generation_) co_return;
  if (!result) {
    if (result.error().kind != HttpError::Kind::status) {
      consoleLog(kRegistryTag, QStringLiteral("fetch failed: ") + result.error().describe());
    }
    co_return;
  }
  const HttpResponse& response = result.value();
  if (response.status != 200) co_return;
  const std::optional<Json>& payload = response.json();
  if (!payload) {
    consoleLog(kRegistryTag, QStringLiteral("fetch failed: the body is not JSON"));
    co_return;
  }
  if (!payload->is_object()) co_return;
  if (!AgentRegistry::applyPayload(*payload)) co_return;
  AgentRegistry::writeCache(prefs_, *payload);
  consoleLog(kRegistryTag, QStringLiteral("applied hub payload ") + AgentRegistry::version().value_or(QString()));
}

}  // namespace wendrake
