/*
 * Runs the application's one hub link and joins it to the other holders. HubNotifier owns the link
 * and lends it closures for what it needs, such as state, address, sign-in and settings; frames
 * coming in go out through the dispatch seams to the mesh state, provisioning and context preview.
 * Its public methods mostly forward to the link's parts. The provider adds the application-wide
 * seams and applies a held tree again when the saved connections change. The network monitor and
 * the hub address the link reads are provided here too.
 */
#include "app/providers/hub_provider.h"

#include <memory>

#include <QSet>

#include "app/providers/account_info_provider.h"
#include "app/providers/account_purge_registry_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/subscription_bridge.h"
#include "app/providers/tessarch_context_preview_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/providers/locale_providers.h"
#include "runtime/core/log.h"

#include "app/services/network/network_monitor.h"

#include "app/config/hub_endpoints.h"
#include "app/models/attention_item.h"
#include "app/models/presence_record.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/badge/app_badge_service.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/services/version_info.h"
#include "runtime/async/spawn.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/hub/hub_http_fallbacks.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_requests.h"
#include "app/services/hub/hub_terminal_stream.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/hub/phone_log_upload.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// Each closure looks its holder up when a frame arrives, so connecting the feeds does not create
// the mesh state or the resolver. The plain container pointer means the seams must not fire after
// the container is gone.
void connectHubFleetFeeds(HubDispatchSeams& seams, ProviderContainer& container) {
  ProviderContainer* scope = &container;
  seams.treeSnapshotReceived = [scope] { scope->read(meshStateProvider).noteHubSnapshotReceived(); };
  seams.treeSnapshot = [scope](const HubTreeSnapshot& snapshot) {
    MeshStateNotifier& mesh = scope->read(meshStateProvider);
    mesh.updateTreeFromHub(snapshot, scope->read(paneKeyResolverProvider));
  };
  seams.attention = [scope](const QList<AttentionItem>& items) {
    const PaneKeyResolver& resolver = scope->read(paneKeyResolverProvider);
    scope->read(meshStateProvider).updateHubAttention(items, resolver);
  };
  seams.paneStates = [scope](const InsertionMap<QString, PaneStateProjection>& panes, bool authoritative) {
    // The hub names panes by its own keys, so the update takes the resolver along to match them to
    // connections. The authoritative flag is handed on unchanged for the mesh state to act on.
    const PaneKeyResolver& resolver = scope->read(paneKeyResolverProvider);
    scope->read(meshStateProvider).updateHubPaneStates(panes, resolver, authoritative);
  };
  seams.presence = [scope](const QList<PresenceRecord>& machines) {
    // A copy: every record publishes, and a listener may change the saved connections,
    // which replaces the provider's resolver while the loop still reads it.
    const PaneKeyResolver resolver = scope->read(paneKeyResolverProvider);
    scope->read(meshStateProvider).applyPresenceUpdate(machines, resolver);
  };
  seams.clearLocalizationCache = [scope] { onLocalizationClearCache(*scope); };
}

void connectHubHolderFeeds(HubDispatchSeams& seams, ProviderContainer& container) {
  ProviderContainer* scope = &container;
  seams.provisionProposal = [scope](const Json& frame) {
    ProvisionProposal proposal = ProvisionProposal::fromJson(frame);
    consoleLog(u"HubProvider", QStringLiteral("Provision proposal received: %1 (%2 actions)")
                                   .arg(proposal.id)
                                   .arg(proposal.actions.size()));
    // The move comes last because the log line above still reads the proposal's id and actions.
    scope->read(provisioningProvider).enqueue(std::move(proposal));
  };
  seams.contextPreview = [scope](const Json& frame) {
    scope->read(tessarchContextPreviewProvider).applyContextMessage(frame);
  };
}

// Called while link_ is still being initialised, so it may only capture the notifier and must not
// use the link. The captured pointer stays good for the link's whole life, since the notifier owns
// the link.
HubLinkDeps HubNotifier::linkDeps(ProviderContainer& container) {
  ProviderContainer* c = &container;
  HubNotifier* hub = this;
  return HubLinkDeps{
      .state = [hub]() -> const HubState& { return hub->state(); },
      .publish = [hub](HubState next) { hub->publish(std::move(next)); },
      .hubUrl = [c] { return c->read(hubUrlProvider); },
      .networkMonitor = [c] { return c->read(networkMonitorProvider); },
      .auth = [c]() -> AuthNotifier& { return c->read(authProvider); },
      .listenAuth = [c](std::function<void(const AuthState&)> onChange) {
        // The wrapped subscription is returned to the link, which thereby decides how long it
        // listens.
        return asSubscription(c->listen(authProvider, std::move(onChange)));
      },
      .clientIdentity = [c] { return c->state(clientIdentityProvider); },
      .listenClientIdentity = [c](std::function<void(const std::optional<ClientIdentity>&)> onChange) {
        return asSubscription(c->listen(clientIdentityProvider, std::move(onChange)));
      },
      .quindleChannels = [c] { return c->state(settingsProvider).quindleChannels; },
      .localeIntentPayload = [c] { return localeIntentPayload(*c); },
      .markPaneReadLocally = [c](const QString& node, const QString& paneId) {
        c->read(meshStateProvider).markPaneReadLocally(node, paneId);
      },
      .unreadPaneCount = [c] { return c->state(meshStateProvider).unreadPaneCount(); },
  };
}

HubNotifier::HubNotifier(ProviderContainer& container)
    : link_(std::make_unique<HubLink>(linkDeps(container))) {
  // Both sets of feeds are connected before start(), so frames that follow at once find their
  // receivers in place.
  connectHubFleetFeeds(link_->dispatch().seams(), container);
  connectHubHolderFeeds(link_->dispatch().seams(), container);
  // The event is stamped with the wall clock at the moment of the report, in microseconds, while
  // the latency stays in milliseconds.
  link_->seams().recordNetworkEvent = [](const QString& type, qint64 latencyMs) {
    SessionRecorder::instance().emit(SystemNetworkEvent(Clock::current().wallMicros(), type, latencyMs));
  };
  link_->start();
}

// Defined where hub_link.h is included, because destroying the unique_ptr needs the complete
// HubLink type.
HubNotifier::~HubNotifier() = default;

void HubNotifier::reconnect() { link_->reconnect(); }

std::optional<QString> HubNotifier::currentHubUrl() const { return link_->currentHubUrl(); }

bool HubNotifier::isProtocolHealthFresh() const { return link_->isProtocolHealthFresh(); }

HubHealthSnapshot HubNotifier::protocolHealthSnapshot() const { return link_->protocolHealthSnapshot(); }

HubMessageDispatch& HubNotifier::dispatch() { return link_->dispatch(); }

HubLinkSeams& HubNotifier::seams() { return link_->seams(); }

// Looks at the phase alone, so the optional always holds a value here: true in protocolHealthy,
// false in every other phase. How recent that health is has to be asked of isProtocolHealthFresh.
std::optional<bool> HubNotifier::isProtocolHealthy() const { return state().phase == HubPhase::protocolHealthy; }

// Gives the caller nothing back. A caller that needs the snapshot itself awaits fetchTreeSnapshot,
// which goes through the link's fallbacks with a timeout.
void HubNotifier::requestTreeSnapshot() { link_->seams().fetchTreeSnapshot(); }

// Subscribing, unsubscribing, the content stream and single content requests all go to the link's
// terminalStream(), so they work on the same object.
void HubNotifier::subscribeTerminal(const QString& nodeIp, const QString& paneId, const QString& connectionId) {
  link_->terminalStream().subscribe(nodeIp, paneId, connectionId);
}

void HubNotifier::unsubscribeTerminal() { link_->terminalStream().unsubscribe(); }

Stream<TerminalContent>& HubNotifier::terminalContentStream() { return link_->terminalStream().contents(); }

// Not a coroutine itself: it moves its arguments on and returns the stream's task, which the
// caller has to await for the content.
QCoro::Task<std::optional<TerminalContent>> HubNotifier::requestPaneContent(QString nodeIp, QString paneId,
                                                                           std::optional<int> maxLines) {
  return link_->terminalStream().requestPaneContent(std::move(nodeIp), std::move(paneId), maxLines);
}

QCoro::Task<bool> HubNotifier::sendTerminalInput(QString nodeIp, QString paneId, QString data, HubInputKind kind) {
  return link_->requests().sendTerminalInput(std::move(nodeIp), std::move(paneId), std::move(data), kind);
}

QCoro::Task<HubCommandAck> HubNotifier::mergeTmuxSessionResult(QString nodeIp, QString source, QString target) {
  return link_->requests().mergeTmuxSessionResult(std::move(nodeIp), std::move(source), std::move(target));
}

QCoro::Task<std::optional<HubAgentIntentResult>> HubNotifier::sendAgentIntent(QString intent, Json context) {
  return link_->requests().sendAgentIntent(std::move(intent), std::move(context));
}

// The chunk callback and the timeout travel together in the options; a missing timeout is passed
// on as missing, not replaced by a default here.
QCoro::Task<std::optional<Json>> HubNotifier::sendRunRoutine(Json input, QString routineId,
                                                             std::function<void(const Json&)> onChunk,
                                                             std::optional<Millis> timeout) {
  return link_->requests().sendRunRoutine(std::move(input), std::move(routineId),
                                          HubRoutineOptions{.onChunk = std::move(onChunk), .timeout = timeout});
}

void HubNotifier::markPaneView(const QString& node, const QString& paneId, PaneViewPhase phase,
                               const std::optional<QString>& sessionName, std::optional<int> windowIndex) {
  link_->requests().markPaneView(node, paneId, phase, sessionName, windowIndex);
}

void HubNotifier::focusPane(const QString& node, const QString& paneId) { link_->requests().focusPane(node, paneId); }

void HubNotifier::publishViewportFocus(const ViewportFocusFields& fields) {
  link_->requests().publishViewportFocus(fields);
}

void HubNotifier::sendProvisionAck(const QString& proposalId, const QString& status,
                                   const std::optional<QString>& error) {
  link_->requests().sendProvisionAck(proposalId, status, error);
}

QCoro::Task<std::optional<HubTreeSnapshot>> HubNotifier::fetchTreeSnapshot(Millis timeout) {
  return link_->fallbacks().fetchTreeSnapshot(timeout);
}

QCoro::Task<bool> HubNotifier::pushDiagnosticLogNow() { return link_->phoneLogUpload().pushNow(); }

QCoro::Task<Json> HubNotifier::fetchTessarchContextPreview(QString connectionId,
                                                           std::optional<QString> connectionName,
                                                           std::optional<QString> nodeIp) {
  return link_->fallbacks().fetchTessarchContextPreview(std::move(connectionId), std::move(connectionName),
                                                       std::move(nodeIp));
}

NotifierProvider<HubNotifier> hubProvider(
    "hub",
    [](Ref& ref) {
      auto hub = std::make_unique<HubNotifier>(ref.container());
      hub->seams().clientVersion = [] { return VersionInfo::versionWithBuild(); };
      hub->seams().setAppBadgeCount = [](int count) {
        // The badge update is spawned because the seam is a plain callback that cannot await it;
        // nothing here learns when it ends.
        spawn(AppBadgeService::setUnreadCount(count), "unread badge");
      };
      hub->seams().recorderSnapshot = [] { return SessionRecorder::instance().snapshot(); };
      ProviderContainer* container = &ref.container();
      hub->seams().purgeAccountData = [container] { spawn(runAccountDataPurge(*container), "account data purge"); };
      // Read on each call, so a newly selected workspace is picked up without a new link.
      hub->seams().workspaceId = [container] { return container->state(selectedWorkspaceIdProvider); };
      // The hub pushes its tree right after the register, often before the account's
      // machines are known; a machine the tree names then matches no connection and
      // would stay empty until the hub happens to push again. The tree held is applied
      // again when the connections it matches change, and only while the link is up:
      // a tree held from before a drop would make the machines look live again.
      // The resolver is made from the connections heard: the shared one may not have
      // heard of them yet.
      auto matched = std::make_shared<QSet<QString>>();
      ref.listen(connectionsProvider, [container, matched](const ConnectionsState& now) {
        // Read through the container because ownership of the local hub pointer has passed to the
        // provider by the time this runs.
        const HubState& hub = container->state(hubProvider);
        if (!hub.treeSnapshot || hub.phase != HubPhase::protocolHealthy) return;
        const PaneKeyResolver resolver(now.connections);
        // A set, since several tree machines may resolve to the same connection and the order of
        // the matches does not matter.
        QSet<QString> ids;
        for (const HubTreeMachine& machine : hub.treeSnapshot->machines) {
          for (const Connection& c : resolver.resolveAllConnections(machine.node, machine.nodeIp)) ids.insert(c.id);
        }
        // With a tree naming n1 and n2 and a connection a for n1, the set is {a}. Saving b for n2
        // makes it {a, b}, which differs, so the tree is applied; a later edit that leaves the
        // matches at {a, b} stops here. The set starts empty, so a change that matches no machine
        // yet stops here as well.
        if (ids == *matched) return;
        *matched = ids;
        // The new set is stored before this update, so a connections change set off by it with the
        // same matches ends at the comparison instead of applying the tree again.
        container->read(meshStateProvider).updateTreeFromHub(*hub.treeSnapshot, resolver);
      });
      return hub;
    },
    Lifetime::keepAlive);

// The provider owns the monitor and hands out a plain pointer, so readers must not delete it or
// keep it past the provider's disposal.
Provider<NetworkMonitor*> networkMonitorProvider(
    "networkMonitor",
    [](Ref& ref) -> NetworkMonitor* {
      auto* monitor = new DeviceNetworkMonitor(makePlatformConnectivitySource());
      // Starting is asynchronous and not waited for, so readers may receive the monitor before its
      // start has finished.
      spawn(monitor->start(), "network monitor start");
      ref.onDispose([monitor] {
        // Disposed before it is deleted, as dispose() needs the object still alive.
        monitor->dispose();
        delete monitor;
      });
      return monitor;
    },
    Lifetime::keepAlive);

// Follows the settings, so a changed override reaches those who watch the address, such as
// hubNodesProvider, while the link asks for it through its hubUrl closure.
Provider<QString> hubUrlProvider(
    "hubUrlProvider", [](Ref& ref) { return effectiveHubUrl(ref.watch(settingsProvider).hubUrlOverride); },
    Lifetime::keepAlive);

}  // namespace wendrake
