#include "app/providers/hub_provider.h"

#include "app/services/network/network_monitor.h"

#include "app/config/hub_endpoints.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/badge/app_badge_service.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/services/version_info.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

QString hubPhaseName(HubPhase phase) {
  switch (phase) {
    case HubPhase::disconnected:
      return QStringLiteral("disconnected");
    case HubPhase::dialing:
      return QStringLiteral("dialing");
    case HubPhase::transportOpen:
      return QStringLiteral("transportOpen");
    case HubPhase::protocolHealthy:
      return QStringLiteral("protocolHealthy");
  }
  return QStringLiteral("disconnected");
}

QString hubPhaseText(HubPhase phase) { return QStringLiteral("HubPhase.") + hubPhaseName(phase); }

HubState HubState::copyWith(const Changes& changes) const {
  HubState next = *this;
  if (changes.topCommands) next.topCommands = *changes.topCommands;
  if (changes.perPaneCommands) next.perPaneCommands = *changes.perPaneCommands;
  if (changes.phase) next.phase = *changes.phase;
  if (changes.channelGeneration) next.channelGeneration = *changes.channelGeneration;
  if (changes.protocolProofAt) next.protocolProofAt = changes.protocolProofAt;
  if (changes.protocolProofKind) next.protocolProofKind = changes.protocolProofKind;
  if (changes.clearProtocolProof) {
    next.protocolProofAt.reset();
    next.protocolProofKind.reset();
  }
  next.error = changes.error;
  if (changes.appVersion) next.appVersion = changes.appVersion;
  if (changes.treeSnapshot) next.treeSnapshot = changes.treeSnapshot;
  if (changes.recentAgentPrompts) next.recentAgentPrompts = *changes.recentAgentPrompts;
  return next;
}

HubState HubState::afterAccountReset() const {
  HubState next;
  next.phase = phase;
  next.channelGeneration = channelGeneration;
  next.error = error;
  next.appVersion = appVersion;
  return next;
}

bool isHubProtocolHealthFresh(HubPhase phase, std::optional<Millis> lastProofAt, Millis now) {
  return phase == HubPhase::protocolHealthy && lastProofAt && now - *lastProofAt < kHubHealthFreshWindow;
}

HubNotifier::HubNotifier(ProviderContainer& container) : link_(std::make_unique<HubLink>(*this, container)) {
  link_->start();
}

HubNotifier::~HubNotifier() = default;

void HubNotifier::reconnect() { link_->reconnect(); }

std::optional<QString> HubNotifier::currentHubUrl() const { return link_->currentHubUrl(); }

bool HubNotifier::isProtocolHealthFresh() const { return link_->isProtocolHealthFresh(); }

HubHealthSnapshot HubNotifier::protocolHealthSnapshot() const { return link_->protocolHealthSnapshot(); }

HubMessageDispatch& HubNotifier::dispatch() { return link_->dispatch(); }

HubLinkSeams& HubNotifier::seams() { return link_->seams(); }

std::optional<bool> HubNotifier::isProtocolHealthy() const { return state().phase == HubPhase::protocolHealthy; }

void HubNotifier::requestTreeSnapshot() { link_->seams().fetchTreeSnapshot(); }

NotifierProvider<HubNotifier> hubProvider(
    "hub",
    [](Ref& ref) {
      auto hub = std::make_unique<HubNotifier>(ref.container());
      hub->seams().clientVersion = [] { return VersionInfo::versionWithBuild(); };
      ProviderContainer* container = &ref.container();
      hub->dispatch().seams().syncUnreadBadge = [container] {
        const auto count = container->state(meshStateProvider).unreadPaneCount();
        spawn(AppBadgeService::setUnreadCount(static_cast<int>(count)), "unread badge");
      };
      return hub;
    },
    Lifetime::keepAlive);

Provider<NetworkMonitor*> networkMonitorProvider(
    "networkMonitor",
    [](Ref& ref) -> NetworkMonitor* {
      auto* monitor = new DeviceNetworkMonitor(makePlatformConnectivitySource());
      spawn(monitor->start(), "network monitor start");
      ref.onDispose([monitor] {
        monitor->dispose();
        delete monitor;
      });
      return monitor;
    },
    Lifetime::keepAlive);

Provider<QString> hubUrlProvider(
    "hubUrlProvider", [](Ref& ref) { return effectiveHubUrl(ref.watch(settingsProvider).hubUrlOverride); },
    Lifetime::keepAlive);

}  // namespace wendrake
