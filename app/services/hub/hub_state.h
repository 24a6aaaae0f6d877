#pragma once
// The hub link's published state: its phase, connection generation, protocol proof
// and last error, the hub data it carries, and the health snapshot the route planner
// reads. A plain record, so that the link's pieces and the holder share it.

#include <optional>

#include <QList>
#include <QString>

#include "app/models/hub_app_version.h"
#include "app/models/hub_tree.h"
#include "app/models/insertion_map.h"
#include "app/models/recent_agent_prompt.h"
#include "app/models/top_command.h"
#include "runtime/clock/clock.h"

namespace wendrake {

enum class HubPhase {
  disconnected,     // no usable channel
  dialing,          // a WebSocket connect is under way
  transportOpen,    // open, no accepted hub frame yet
  protocolHealthy,  // at least one accepted hub frame on the current channel
};

// "disconnected", "dialing", "transportOpen", "protocolHealthy".
QString hubPhaseName(HubPhase phase);
// "HubPhase." followed by the name.
QString hubPhaseText(HubPhase phase);

// A link is fresh this long after its last accepted frame (exclusive).
inline constexpr Millis kHubHealthFreshWindow{8'000};

struct HubState {
  QList<TopCommand> topCommands;                         // account-wide suggestions
  InsertionMap<QString, QList<TopCommand>> perPaneCommands;  // by hub pane key, hub order
  HubPhase phase = HubPhase::disconnected;
  int channelGeneration = 0;
  // Monotonic clock reading of when the link became healthy; kept while it stays so.
  std::optional<Millis> protocolProofAt;
  // "type" of the frame that made the link healthy ("frame" when it had none).
  std::optional<QString> protocolProofKind;
  // The last link error; lives only until the next state change.
  std::optional<QString> error;
  std::optional<HubAppVersion> appVersion;
  std::optional<HubTreeSnapshot> treeSnapshot;
  QList<RecentAgentPrompt> recentAgentPrompts;

  struct Changes {
    std::optional<QList<TopCommand>> topCommands;
    std::optional<InsertionMap<QString, QList<TopCommand>>> perPaneCommands;
    std::optional<HubPhase> phase;
    std::optional<int> channelGeneration;
    std::optional<Millis> protocolProofAt;
    std::optional<QString> protocolProofKind;
    bool clearProtocolProof = false;  // wins over the proof fields given
    std::optional<QString> error;     // not carried over: a copy without it has none
    std::optional<HubAppVersion> appVersion;
    std::optional<HubTreeSnapshot> treeSnapshot;
    std::optional<QList<RecentAgentPrompt>> recentAgentPrompts;
  };
  HubState copyWith(const Changes& changes) const;

  // After an account change: keeps the phase, generation, error and app version;
  // drops the proof and the account's data.
  HubState afterAccountReset() const;

  bool operator==(const HubState&) const = default;
};

struct HubHealthSnapshot {
  bool hubHealthFresh = false;
  std::optional<Millis> lastProofAt;
  std::optional<QString> proofKind;
  bool operator==(const HubHealthSnapshot&) const = default;
};

// Fresh when healthy and the last accepted frame is less than 8 s old at `now`.
bool isHubProtocolHealthFresh(HubPhase phase, std::optional<Millis> lastProofAt, Millis now);

}  // namespace wendrake
