// The endpoint list, its ranking by the route picker, and the health probes.
#include <set>

#include "asr_client/src/asr_engine.h"
#include "mesh_route/speech_route_manifest.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {
namespace {

// Any route text other than "regional_relay" counts as direct. The whole endpoint travels as the
// payload, which pickBest and ranked cast back, so its type must stay AsrEndpoint in all three
// places.
mesh_route::MeshRouteCandidate candidateOf(const AsrEndpoint& e) {
  return {.id = e.id,
          .kind = e.route == u"regional_relay" ? mesh_route::MeshRouteKind::regionalRelay
                                               : mesh_route::MeshRouteKind::direct,
          .priority = e.priority,
          .uri = e.healthUrlText(),
          .payload = e};
}

std::set<QString> excluding(const std::optional<AsrEndpoint>& exclude) {
  return exclude ? std::set<QString>{exclude->id} : std::set<QString>{};
}

}  // namespace

// Replaces the engine's list and the picker's candidates together, so that a pick comes from the
// same set that probeAll walks.
void AsrEngine::setEndpoints(std::vector<AsrEndpoint> list) {
  endpoints = std::move(list);
  std::vector<mesh_route::MeshRouteCandidate> candidates;
  candidates.reserve(endpoints.size());
  for (const AsrEndpoint& e : endpoints) candidates.push_back(candidateOf(e));
  picker.setCandidates(std::move(candidates));
}

// Merges the given list behind the local endpoints and does nothing when the result equals the
// current list, which avoids a needless round of probes.
void AsrEngine::updateEndpointsIfChanged(const std::vector<AsrEndpoint>& list) {
  // An empty list is ignored rather than taken as an order to drop the current routes.
  if (list.empty()) return;
  std::vector<AsrEndpoint> merged;
  std::set<QString> ids;
  std::set<QString> sockets;
  const auto take = [&](const AsrEndpoint& e) {
    const QString ws = e.wsUrl.toString();
    // An entry is dropped if either its id or its socket URL was already taken. With a local
    // endpoint {a, ws1}, both {a, ws2} and {b, ws1} are skipped, while {b, ws2} is added.
    if (ids.contains(e.id) || sockets.contains(ws)) return;
    ids.insert(e.id);
    sockets.insert(ws);
    merged.push_back(e);
  };
  // Local endpoints go first so that they win over duplicates in the given list.
  for (const AsrEndpoint& e : localEndpoints) take(e);
  for (const AsrEndpoint& e : list) take(e);
  if (merged == endpoints) return;
  setEndpoints(merged);
  Json listed = Json::array();
  for (const AsrEndpoint& e : endpoints) {
    listed.push_back({{"id", e.id.toStdString()},
                      {"label", e.label.toStdString()},
                      {"route", e.route.toStdString()},
                      {"priority", e.priority}});
  }
  log("info", "asr.picker", "routes_updated", {{"endpoints", std::move(listed)}});
  spawn(probeAll(), "speech probes");
}

std::optional<AsrEndpoint> AsrEngine::pickBest(const std::optional<AsrEndpoint>& exclude) {
  const std::optional<mesh_route::MeshRouteCandidate> best = picker.pickBest(excluding(exclude));
  if (!best) return std::nullopt;
  // An any_cast to another type than the one candidateOf stored would throw.
  return std::any_cast<AsrEndpoint>(best->payload);
}

std::vector<AsrEndpoint> AsrEngine::ranked(const std::optional<AsrEndpoint>& exclude) {
  std::vector<AsrEndpoint> out;
  for (const mesh_route::MeshRouteCandidate& c : picker.ranked(excluding(exclude))) {
    out.push_back(std::any_cast<AsrEndpoint>(c.payload));
  }
  return out;
}

// Calling it again restarts the period. The last line starts a round at once instead of leaving
// the first one to the timer.
void AsrEngine::startProbing() {
  probeTimer.stop();
  probeTimer.startPeriodic(kProbeInterval, [this] { spawn(probeAll(), "speech probes"); });
  spawn(probeAll(), "speech probes");
}

void AsrEngine::onNetworkChanged() {
  // Quarantines earned on the previous network say little about the new one, so they are lifted
  // before the new probes judge the endpoints again.
  picker.resetQuarantines();
  Json ids = Json::array();
  for (const AsrEndpoint& e : endpoints) ids.push_back(e.id.toStdString());
  log("info", "asr.picker", "network_changed_reset", {{"endpoints", std::move(ids)}});
  spawn(probeAll(), "speech probes");
}

QCoro::Task<void> AsrEngine::probeAll() {
  const AliveToken token = alive.token();
  // A copy, because setEndpoints may replace the member while the probes are awaited; the report
  // then covers the endpoints that were probed.
  const std::vector<AsrEndpoint> list = endpoints;
  // Started together, awaited one after the other: all of them run at once.
  std::vector<QCoro::Task<void>> probes;
  probes.reserve(list.size());
  for (const AsrEndpoint& e : list) probes.push_back(probeOne(e));
  for (QCoro::Task<void>& probe : probes) co_await std::move(probe);
  // The engine may be gone after the awaits, so the token is tested before any member is read.
  if (!token || !callbacks.onTelemetry) co_return;
  Json report = Json::array();
  for (const AsrEndpoint& e : list) {
    const std::optional<int> rtt = picker.rttMs(e.id);
    report.push_back({{"ep", e.label.toStdString()},
                      {"rtt_ms", rtt ? Json(*rtt) : Json()},
                      {"quarantined", picker.isQuarantined(e.id)}});
  }
  log("info", "asr.picker", "probe_cycle", {{"endpoints", std::move(report)}});
}

// Takes the endpoint by value, so the coroutine owns it across the await. Exactly 200 counts as
// reachable; a missing status matches no comparison and ends as a probe failure.
QCoro::Task<void> AsrEngine::probeOne(AsrEndpoint endpoint) {
  const AliveToken token = alive.token();
  const mesh_route::HttpHealthProbeOutcome outcome =
      co_await mesh_route::httpHealthProbeOutcome(endpoint.healthUrl, kProbeTimeout, kProbeTimeout);
  if (!token) co_return;
  if (outcome.statusCode == 200) {
    picker.recordReachable(endpoint.id, int(outcome.elapsedMs.value_or(0)));
    co_return;
  }
  // A relay that answers 401 or 403 is reachable but refuses the credentials, so it triggers a
  // capability refresh and is not recorded as unreachable.
  if ((outcome.statusCode == 401 || outcome.statusCode == 403) && endpoint.route == u"regional_relay") {
    handleCapabilityRejected(endpoint, QStringLiteral("health_probe_status:%1").arg(*outcome.statusCode));
    co_return;
  }
  recordProbeFailure(endpoint, QStringLiteral("health_probe_failed"));
}

void AsrEngine::recordProbeFailure(const AsrEndpoint& endpoint, const QString& reason) {
  // The state before and after is compared so that the warning appears only when this failure
  // starts a quarantine, not on each failed probe during one.
  const bool before = picker.isQuarantined(endpoint.id);
  picker.recordUnreachable(endpoint.id);
  if (!before && picker.isQuarantined(endpoint.id)) {
    log("warn", "asr.picker", "quarantined",
        {{"ep", endpoint.label.toStdString()},
         {"reason", reason.toStdString()},
         {"decay_s", kQuarantine.count() / 1000}});
  }
}

// Unlike a failed probe, a failure on the recognition path is logged every time, marked with the
// signal "asr_path".
void AsrEngine::recordAsrPathFailure(const AsrEndpoint& endpoint, const QString& reason) {
  picker.recordPathFailure(endpoint.id);
  log("warn", "asr.picker", "quarantined",
      {{"ep", endpoint.label.toStdString()},
       {"reason", reason.toStdString()},
       {"decay_s", kQuarantine.count() / 1000},
       {"signal", "asr_path"}});
}

void AsrEngine::recordEndpointSuccess(const AsrEndpoint& endpoint) { picker.recordSuccess(endpoint.id); }

// Rejections that arrive during a refresh share its future, so one refresh serves them all. Empty
// means that no refresh callback is set.
std::optional<Future<void>> AsrEngine::handleCapabilityRejected(const AsrEndpoint& endpoint, const QString& reason) {
  log("warn", "asr.picker", "capability_rejected",
      {{"ep", endpoint.label.toStdString()}, {"reason", reason.toStdString()}});
  if (!callbacks.onCapabilityRejected) return std::nullopt;
  if (capabilityRefresh) return capabilityRefresh;
  Completer<void> done;
  capabilityRefresh = done.future();
  const AliveToken token = alive.token();
  // The lambda captures nothing and takes its state as parameters, because those are copied into
  // the coroutine's frame, while captures would die with the temporary lambda at the first
  // suspension.
  spawn([](AsrEngine* self, AliveToken token, Completer<void> done,
           std::function<QCoro::Task<void>()> refresh) -> QCoro::Task<void> {
          try {
            co_await refresh();
          } catch (...) {
            // A failed refresh leaves the routes as they were.
          }
          // Completed before the token test, so waiters are released even when the engine is gone
          // and only the member reset is skipped.
          done.complete();
          if (token) self->capabilityRefresh.reset();
        }(this, token, done, callbacks.onCapabilityRejected),
        "speech route refresh");
  // Uses the local completer, since a refresh that finishes without suspending has already reset
  // capabilityRefresh by now.
  return done.future();
}

}  // namespace wendrake::asr
