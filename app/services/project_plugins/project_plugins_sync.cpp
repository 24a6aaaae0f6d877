#include "app/services/project_plugins/project_plugins_sync.h"

#include <QUrl>

#include "app/services/hub/hub_url.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

constexpr auto kPluginsTag = u"project-plugins";

}  // namespace

ProjectPluginsSync::ProjectPluginsSync(PreferenceStore& prefs, std::function<AuthState()> auth,
                                       std::function<QString()> hubUrl)
    : prefs_(prefs), auth_(std::move(auth)), hubUrl_(std::move(hubUrl)), http_(std::make_unique<HttpClient>()) {}

ProjectPluginsSync::~ProjectPluginsSync() = default;

void ProjectPluginsSync::onAuthChanged(const AuthState& auth) {
  if (auth.status != AuthStatus::authenticated) {
    ProjectPluginCatalog::clear();
    lastAccount_.reset();
    return;
  }
  const QString account = auth.accountId.value_or(QString());
  if (lastAccount_ == account) return;
  lastAccount_ = account;
  ProjectPluginCatalog::loadCache(prefs_, account);
  spawn(_fetch(), "ProjectPluginsSync.fetch");
}

void ProjectPluginsSync::onHubHealthy(bool protocolHealthy) {
  const bool rose = protocolHealthy && wasHealthy_ != true;
  wasHealthy_ = protocolHealthy;
  if (rose) _resyncOnReconnect();
}

void ProjectPluginsSync::_resyncOnReconnect() {
  const Millis now = Clock::current().monotonic();
  if (lastResyncAt_ && now - *lastResyncAt_ < kReconnectResyncInterval) return;
  lastResyncAt_ = now;
  spawn(_fetch(), "ProjectPluginsSync.resync");
}

QCoro::Task<void> ProjectPluginsSync::_fetch() {
  const AuthState auth = auth_();
  if (!auth.hasAccessToken()) co_return;
  const QString account = auth.accountId.value_or(QString());
  HttpRequest request{.method = "GET",
                      .url = QUrl(hubHttpBase(hubUrl_()) + QStringLiteral("/v1/project-plugins")),
                      .headers = {{"Content-Type", "application/json"}},
                      .bearerToken = auth.token(),
                      .connectTimeout = kFetchTimeout,
                      .responseTimeout = kFetchTimeout,
                      .usageTag = QStringLiteral("project_plugins")};
  const AliveToken alive = alive_.token();
  ++fetchesStarted_;
  ++fetching_;
  const Result<HttpResponse, HttpError> result = co_await http_->send(std::move(request));
  if (!alive) co_return;
  --fetching_;
  if (!result) {
    if (result.error().kind != HttpError::Kind::status && result.error().kind != HttpError::Kind::cancelled)
      consoleLog(kPluginsTag, QStringLiteral("fetch failed: ") + result.error().describe());
    co_return;
  }
  if (result.value().status != 200) co_return;
  const std::optional<Json>& payload = result.value().json();
  if (!payload) {
    consoleLog(kPluginsTag, QStringLiteral("fetch failed: the body is not JSON"));
    co_return;
  }
  // Signed out or another account meanwhile: the reply is not theirs.
  if (auth_().accountId.value_or(QString()) != account || ProjectPluginCatalog::account() != account) co_return;
  if (!ProjectPluginCatalog::applyPayload(*payload)) co_return;
  ProjectPluginCatalog::writeCache(prefs_, *payload, account);
  consoleLog(kPluginsTag, QStringLiteral("applied hub catalog ") + ProjectPluginCatalog::version());
}

}  // namespace wendrake
