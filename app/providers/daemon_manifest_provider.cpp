#include "app/providers/daemon_manifest_provider.h"

#include <cmath>

#include <QUrl>

#include "app/providers/hub_provider.h"
#include "app/services/hub/hub_url.h"
#include "runtime/net/http_client.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

QCoro::Task<std::optional<qint64>> fetchLatestDaemonBuild(QString hubUrl) {
  if (hubUrl.isEmpty()) co_return std::nullopt;
  HttpRequest request{.method = "GET", .url = QUrl(hubHttpBase(hubUrl) + QStringLiteral("/update/daemon/manifest"))};
  request.connectTimeout = Millis(8000);
  request.responseTimeout = Millis(8000);
  HttpClient client;
  auto sending = client.send(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer || answer.value().status != 200) co_return std::nullopt;
  co_return latestDaemonBuildFrom(answer.value().body);
}

}  // namespace

std::optional<qint64> latestDaemonBuildFrom(const QByteArray& body) {
  const std::optional<Json> parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto payload = parsed->find("payload");
  if (payload == parsed->end() || !payload->is_object()) return std::nullopt;
  const auto build = payload->find("build");
  if (build == payload->end() || !build->is_number()) return std::nullopt;
  const double value = build->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<qint64>(std::trunc(value));
}

NotifierProvider<AsyncNotifier<std::optional<qint64>>> latestDaemonBuildProvider =
    makeAsyncProvider<std::optional<qint64>>("latestDaemonBuild", [](Ref& ref) {
      const QString hubUrl = ref.watch(hubUrlProvider);
      return AsyncNotifier<std::optional<qint64>>::Build([hubUrl] { return fetchLatestDaemonBuild(hubUrl); });
    });

}  // namespace wendrake
