#include "app/services/daemon/daemon_route_plan.h"

#include <algorithm>
#include <atomic>

#include "app/utils/optional_text.h"
#include "runtime/net/host_resolver.h"

namespace wendrake {
namespace {

std::atomic<quint64> gRouteAttemptSerials{0};

DaemonRoutePlan routePlanFailure(DaemonRoutePolicy policy, const QString& target, QString error) {
  DaemonRoutePlan plan;
  plan.policy = policy;
  plan.target = target;
  plan.error = std::move(error);
  return plan;
}

}  // namespace

DaemonRouteAttempt::DaemonRouteAttempt(DaemonRouteKind k, const QString& target, Millis timeoutAfter, int attempts)
    : kind(k), daemonTarget(target), timeout(timeoutAfter), maxAttempts(attempts), serial_(++gRouteAttemptSerials) {}

DaemonRouteAttempt DaemonRouteAttempt::direct(const QString& directUrl, const QString& daemonTarget, Millis timeout,
                                              DaemonIdentity identity, std::optional<QString> verifiedAddress) {
  DaemonRouteAttempt a(DaemonRouteKind::directWebSocket, daemonTarget, timeout, 1);
  a.directUrl = directUrl;
  a.identity = identity;
  a.verifiedAddress = std::move(verifiedAddress);
  return a;
}

DaemonRouteEndpoint DaemonRouteAttempt::directEndpoint() const {
  const QString url = directUrl.value_or(QString());
  DaemonRouteEndpoint endpoint = DaemonRouteEndpoint::direct(url, identity);
  const bool plainName = endpoint.uri.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0 &&
                         !isAddressLiteral(endpoint.uri.host());
  if (identity != DaemonIdentity::verified || !plainName) return endpoint;
  if (!verifiedAddress || verifiedAddress->isEmpty()) {
    endpoint.identity = DaemonIdentity::unverified;
    return endpoint;
  }
  endpoint.uri = withHostAddress(endpoint.uri, *verifiedAddress);
  return endpoint;
}

DaemonRouteAttempt DaemonRouteAttempt::regionalRelay(const QString& relayUrl, const QString& daemonTarget) {
  DaemonRouteAttempt a(DaemonRouteKind::regionalRelayWebSocket, daemonTarget, kRegionalRelayTimeout, 1);
  a.relayUrl = relayUrl;
  return a;
}

DaemonRouteAttempt DaemonRouteAttempt::hubProxy(const QString& hubUrl, int maxAttempts, const QString& daemonTarget,
                                                Millis timeout) {
  DaemonRouteAttempt a(DaemonRouteKind::hubProxyWebSocket, daemonTarget, timeout, maxAttempts);
  a.hubUrl = hubUrl;
  return a;
}

DaemonRouteAttempt DaemonRouteAttempt::webRtc(const QString& hubUrl, const QString& daemonTarget, Millis timeout) {
  DaemonRouteAttempt a(DaemonRouteKind::webRtcP2p, daemonTarget, timeout, 1);
  a.hubUrl = hubUrl;
  return a;
}

DaemonRouteAttempt DaemonRouteAttempt::fresh() const {
  DaemonRouteAttempt copy = *this;
  copy.serial_ = ++gRouteAttemptSerials;
  return copy;
}

DaemonRoutePlan DaemonRoutePlan::build(const Inputs& in) {
  const std::optional<QString> directUrl = trimmedOrNone(in.directUrl);
  const std::optional<QString> reason = trimmedOrNone(in.directUnavailableReason);
  const std::optional<QString> hubUrl = trimmedOrNone(in.hubUrl);
  QStringList relays;
  for (const QString& url : in.regionalRelayUrls) {
    const QString trimmed = url.trimmed();
    if (!trimmed.isEmpty()) relays << trimmed;
  }
  const bool directUsable = directUrl && !reason;

  std::vector<DaemonRouteAttempt> attempts;
  const auto addDirect = [&] {
    attempts.push_back(DaemonRouteAttempt::direct(*directUrl, in.target, in.directTimeout, in.directIdentity,
                                                  in.directVerifiedAddress));
  };
  const auto addRelays = [&] {
    for (const QString& url : relays) attempts.push_back(DaemonRouteAttempt::regionalRelay(url, in.target));
  };
  const auto addHub = [&] {
    if (hubUrl) attempts.push_back(DaemonRouteAttempt::hubProxy(*hubUrl, in.hubMaxAttempts, in.target, in.hubTimeout));
  };
  std::optional<QString> error;
  switch (in.policy) {
    case DaemonRoutePolicy::autoRoute:
      if (directUsable) addDirect();
      addRelays();
      addHub();
      if (attempts.empty()) error = QStringLiteral("No daemon route is configured");
      break;
    case DaemonRoutePolicy::webRtcWithHubFallback:
      if (!hubUrl) {
        error = QStringLiteral("WebRTC route policy requires a hub WebSocket URL for signaling");
        break;
      }
      addRelays();
      addHub();
      break;
    case DaemonRoutePolicy::directWithHubFallback:
      if (!directUrl) {
        if (!hubUrl) {
          error = QStringLiteral(
              "Direct-with-fallback route policy requires a direct daemon WebSocket URL or hub proxy route");
          break;
        }
        addRelays();
        addHub();
        break;
      }
      if (directUsable) addDirect();
      if (hubUrl) {
        addRelays();
        addHub();
      }
      if (attempts.empty()) {
        error = QStringLiteral("Direct route unavailable and hub proxy route is not configured: ") + reason.value_or(QString());
      }
      break;
    case DaemonRoutePolicy::directOnly:
      if (!directUrl) {
        error = QStringLiteral("Direct-only route policy requires a direct daemon WebSocket URL");
      } else if (reason) {
        error = QStringLiteral("Direct route unavailable: ") + *reason;
      } else {
        addDirect();
      }
      break;
    case DaemonRoutePolicy::hubProxyOnly:
      if (!hubUrl) {
        error = QStringLiteral("Hub-proxy-only route policy requires a hub WebSocket URL");
      } else {
        addHub();
      }
      break;
  }
  if (error) return routePlanFailure(in.policy, in.target, *error);

  if (!in.hubProxyAllowed) {
    std::erase_if(attempts, [](const DaemonRouteAttempt& a) { return a.kind == DaemonRouteKind::hubProxyWebSocket; });
    if (attempts.empty() && hubUrl) {
      return routePlanFailure(in.policy, in.target, QStringLiteral("Hub proxy held pending fresh hub protocol health"));
    }
  }

  DaemonRoutePlan plan;
  plan.policy = in.policy;
  plan.target = in.target;
  plan.attempts = std::move(attempts);
  const bool warns = in.policy == DaemonRoutePolicy::autoRoute || in.policy == DaemonRoutePolicy::webRtcWithHubFallback ||
                     in.policy == DaemonRoutePolicy::directWithHubFallback;
  if (warns && directUrl && !hubUrl) plan.warning = QStringLiteral("Hub URL unavailable; daemon hub proxy fallback unavailable");
  return plan;
}

bool DaemonRoutePlan::has(DaemonRouteKind kind) const {
  return std::any_of(attempts.begin(), attempts.end(), [kind](const DaemonRouteAttempt& a) { return a.kind == kind; });
}

bool DaemonRoutePlan::contains(const DaemonRouteAttempt& attempt) const {
  return std::any_of(attempts.begin(), attempts.end(),
                     [&](const DaemonRouteAttempt& a) { return a.isSameAttempt(attempt); });
}

QString DaemonRoutePlan::routeSummary() const {
  if (attempts.empty()) return QStringLiteral("none");
  QStringList names;
  for (const DaemonRouteAttempt& a : attempts) names << a.routeName();
  return names.join(QStringLiteral(" -> "));
}

DaemonRoutePlan DaemonRoutePlan::withAttempts(std::vector<DaemonRouteAttempt> next) const {
  DaemonRoutePlan plan = *this;
  plan.attempts = std::move(next);
  return plan;
}

DaemonRoutePlan DaemonRoutePlan::preferringAttempt(const DaemonRouteAttempt& attempt) const {
  if (attempts.size() < 2 || !contains(attempt)) return *this;
  std::vector<DaemonRouteAttempt> next;
  next.reserve(attempts.size());
  for (const DaemonRouteAttempt& a : attempts) {
    if (a.isSameAttempt(attempt)) next.push_back(a);
  }
  for (const DaemonRouteAttempt& a : attempts) {
    if (!a.isSameAttempt(attempt)) next.push_back(a);
  }
  return withAttempts(std::move(next));
}

DaemonRoutePlan DaemonRoutePlan::preferringRouteLabel(const std::optional<QString>& label) const {
  const QString wanted = label ? label->trimmed() : QString();
  if (wanted.isEmpty() || attempts.size() < 2) return *this;
  std::vector<DaemonRouteAttempt> front;
  std::vector<DaemonRouteAttempt> rest;
  for (const DaemonRouteAttempt& a : attempts) (a.routeName() == wanted ? front : rest).push_back(a);
  if (front.empty()) return *this;
  front.insert(front.end(), rest.begin(), rest.end());
  return withAttempts(std::move(front));
}

DaemonRoutePlan DaemonRoutePlan::withoutWebRtc() const {
  if (!has(DaemonRouteKind::webRtcP2p)) return *this;
  std::vector<DaemonRouteAttempt> next;
  for (const DaemonRouteAttempt& a : attempts) {
    if (a.kind != DaemonRouteKind::webRtcP2p) next.push_back(a);
  }
  return withAttempts(std::move(next));
}

DaemonRoutePlan DaemonRoutePlan::reorderedByScore(const std::function<double(const DaemonRouteAttempt&)>& score) const {
  if (attempts.size() < 2) return *this;
  std::vector<std::pair<double, std::size_t>> ranked;
  ranked.reserve(attempts.size());
  for (std::size_t i = 0; i < attempts.size(); ++i) ranked.emplace_back(score(attempts[i]), i);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<DaemonRouteAttempt> next;
  next.reserve(attempts.size());
  for (const auto& [s, index] : ranked) next.push_back(attempts[index]);
  return withAttempts(std::move(next));
}

Json DaemonResolvedRoutePlan::contextFields() const {
  Json ctx = Json::object();
  ctx["target"] = json::toStd(target);
  ctx["summary"] = json::toStd(plan.routeSummary());
  ctx["direct_url"] = json::textOrNull(directUrl);
  if (directUnavailableReason) ctx["direct_unavailable"] = json::toStd(*directUnavailableReason);
  if (!regionalRelayUrls.isEmpty()) ctx["regional_relay"] = true;
  if (regionalRelayUrls.size() > 1) ctx["regional_relay_candidates"] = regionalRelayUrls.size();
  ctx["hub_proxy"] = hubUrl.has_value() && !hubUrl->isEmpty();
  return ctx;
}

}  // namespace wendrake
