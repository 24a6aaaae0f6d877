/*
 * Turns the link's phase into text, derives a new state record from an existing one without
 * changing it, and decides whether the last proof of health is recent enough.
 */
#include "app/services/hub/hub_state.h"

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
  // Runs after the two proof copies above, so a set flag empties both fields even when the same
  // changes carry new values.
  if (changes.clearProtocolProof) {
    next.protocolProofAt.reset();
    next.protocolProofKind.reset();
  }
  next.error = changes.error;
  // None means unchanged for the app version and the tree, so this copy cannot empty them; an
  // account reset drops the tree by starting from a default record.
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
  // A missing proof gives false before it is read. With a proof at 10,000 ms, 17,999 is still
  // fresh and 18,000 is not.
  return phase == HubPhase::protocolHealthy && lastProofAt && now - *lastProofAt < kHubHealthFreshWindow;
}

}  // namespace wendrake
