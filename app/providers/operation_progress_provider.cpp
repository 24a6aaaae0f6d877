#include "app/providers/operation_progress_provider.h"

#include <QUrl>

#include "app/models/agent_registry.h"
#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/providers/activity_log_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/activity/activity_log_service.h"
#include "app/services/auth/auth_state.h"
#include "app/services/hub/hub_http_fallbacks.h"
#include "app/services/hub/hub_url.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "runtime/async/spawn.h"
#include "runtime/net/http_client.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

constexpr Millis kIntentConnectTimeout{6'000};
constexpr Millis kIntentResponseTimeout{8'000};

// Any failure is dropped: the record is a hint for the hub, not part of the launch.
QCoro::Task<void> postWorkIntent(std::shared_ptr<HttpClient> http, HttpRequest request) {
  auto sent = http->send(std::move(request));
  (void)co_await std::move(sent);
}

}  // namespace

WorkLaunchPorts workLaunchPortsFor(ProviderContainer& container) {
  ProviderContainer* c = &container;
  auto http = std::make_shared<HttpClient>();
  WorkLaunchPorts ports;
  ports.connectionById = [c](const QString& id) -> std::optional<Connection> {
    for (const auto& connection : c->state(connectionsProvider).connections)
      if (connection.id == id) return connection;
    return std::nullopt;
  };
  ports.daemonTarget = [c](const QString& id) {
    const auto& snapshot = c->state(hubProvider).treeSnapshot;
    return c->read(paneKeyResolverProvider).daemonTargetForConnection(id, snapshot ? &*snapshot : nullptr);
  };
  ports.daemonBuild = [c](const QString& target) -> std::optional<qint64> {
    const auto& snapshot = c->state(hubProvider).treeSnapshot;
    if (!snapshot) return std::nullopt;
    for (const auto& machine : snapshot->machines)
      if (machine.node == target || (!machine.nodeIp.isEmpty() && machine.nodeIp == target))
        return machine.daemonBuild;
    return std::nullopt;
  };
  ports.runRoutine = [c](Json input, QString routineId, std::optional<Millis> timeout) {
    return c->read(hubProvider).sendRunRoutine(std::move(input), std::move(routineId), {}, timeout);
  };
  ports.fetchTree = [c]() -> QCoro::Task<void> {
    auto fetch = c->read(hubProvider).fetchTreeSnapshot();
    (void)co_await std::move(fetch);
  };
  ports.machineState = [c](const QString& id) -> std::optional<MachineState> {
    const MachineState* machine = c->state(meshStateProvider).machine(id);
    return machine ? std::optional<MachineState>(*machine) : std::nullopt;
  };
  ports.allPanes = [c] { return c->state(meshStateProvider).allPanes(); };
  ports.runnerTakesPrompt = [](const QString& runner) {
    return AgentRegistry::tables()->runnersWithPromptArg.contains(runner);
  };
  ports.setLastPaneTui = [c](const QString& runner) {
    spawn(c->read(settingsProvider).setLastPaneTui(runner), "work launch: last runner");
  };
  ports.recordIntent = [c, http](const Json& body) {
    const QString token = c->state(authProvider).token();
    if (token.isEmpty()) return;
    const std::optional<QUrl> url = hubHttpUrl(c->read(hubUrlProvider), QStringLiteral("/v1/work/intent"));
    // The bearer token only travels over TLS or to this machine.
    if (!url || !mayCarryToken(*url)) return;
    HttpRequest request{.method = "POST",
                        .url = *url,
                        .json = body,
                        .bearerToken = token,
                        .connectionTimeout = kIntentConnectTimeout,
                        .responseTimeout = kIntentResponseTimeout,
                        .usageTag = QStringLiteral("work_intent")};
    spawn(postWorkIntent(http, std::move(request)), "work launch: intent record");
  };
  ports.startOperation = [c](const QString& connectionId, const Json& ctx, const QString& title) {
    return c->read(activityLogProvider)->startOperation(connectionId, ctx, title);
  };
  ports.step = [c](const QString& id, const QString& text) { c->read(activityLogProvider)->step(id, text); };
  ports.finishOperation = [c](const QString& id, bool succeeded, const std::optional<QString>& finalStep) {
    c->read(activityLogProvider)
        ->finishOperation(id, succeeded ? ActivityOperationStatus::succeeded : ActivityOperationStatus::failed,
                          finalStep);
  };
  return ports;
}

NotifierProvider<OperationProgressController> operationProgressProvider(
    "operationProgressProvider",
    [](Ref& ref) { return std::make_unique<OperationProgressController>(workLaunchPortsFor(ref.container())); },
    Lifetime::keepAlive);

}  // namespace wendrake
