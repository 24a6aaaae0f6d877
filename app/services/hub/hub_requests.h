#pragma once
// The hub link's requests with replies ("terminal_input", "tmux_session_merge",
// "agent_intent", "run_routine" with its chunks) and its notices without one
// ("pane_view", "focus", "viewport_focus", "provision_ack"), plus the unread badge.
// A request completes once: by its reply, its time-out or the transport loss; none
// of them throws. Owned by the hub link.

#include <functional>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/models/hub_agent_intent_result.h"
#include "app/models/hub_command_ack.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class HubLink;

inline constexpr Millis kHubTerminalInputTimeout{3'000};
inline constexpr Millis kHubMergeTimeout{8'000};
inline constexpr Millis kHubAgentIntentTimeout{180'000};
inline constexpr Millis kHubRoutineTimeout{15'000};
inline constexpr int kHubMergeAttempts = 5;

struct HubRoutineOptions {
  // Called with each "chunk" object while the routine's request is open.
  std::function<void(const Json& chunk)> onChunk;
  std::optional<Millis> timeout;  // 15 s when none
};

class HubRequests {
 public:
  explicit HubRequests(HubLink& link);
  ~HubRequests();
  HubRequests(const HubRequests&) = delete;
  HubRequests& operator=(const HubRequests&) = delete;

  // False at once unless the link is protocolHealthy; false after 3 s without an ack.
  QCoro::Task<bool> sendTerminalInput(QString nodeIp, QString paneId, QString data, HubInputKind kind);
  // Up to five attempts, retried after 400, 900, 1600 and 2600 ms on transient failures.
  QCoro::Task<HubCommandAck> mergeTmuxSessionResult(QString nodeIp, QString source, QString target);
  QCoro::Task<std::optional<HubAgentIntentResult>> sendAgentIntent(QString intent, Json context);
  // The reply object itself, or none (link down, time-out, transport loss).
  QCoro::Task<std::optional<Json>> sendRunRoutine(Json input, QString routineId, HubRoutineOptions options = {});

  void markPaneView(const QString& node, const QString& paneId, PaneViewPhase phase,
                    const std::optional<QString>& sessionName = std::nullopt,
                    std::optional<int> windowIndex = std::nullopt);
  void focusPane(const QString& node, const QString& paneId);
  void publishViewportFocus(const ViewportFocusFields& fields);
  void sendProvisionAck(const QString& proposalId, const QString& status,
                        const std::optional<QString>& error = std::nullopt);

  // The app badge follows the number of unread panes of the fleet.
  void syncUnreadBadge();

  // The reply handlers of the dispatch ("terminal_input_ack", "tmux_session_merge_ack",
  // "agent_intent_response", "run_routine_chunk", "run_routine_result"); false for
  // another type. May throw on a reply field of the wrong type.
  bool handleReply(const QString& type, const Json& frame);

  // Completes every open request with its neutral value and empties the tables. On a
  // closed or failed channel (`disconnected`), routines that were still waiting are
  // counted in telemetry.
  void drainAll(bool disconnected = false);

  // An ack that a retry may mend: not ok, and a reason that is empty or names a
  // connection problem.
  static bool isTransientFailure(const HubCommandAck& ack);

  std::size_t openRequestCount() const;

 private:
  QCoro::Task<HubCommandAck> _mergeOnce(const QString& nodeIp, const QString& source, const QString& target);
  bool healthy() const;

  HubLink& link_;
  std::map<QString, Completer<bool>> pendingTerminalInputs_;
  std::map<QString, Completer<HubCommandAck>> pendingSessionMerges_;
  std::map<QString, Completer<std::optional<HubAgentIntentResult>>> pendingAgentIntents_;
  std::map<QString, Completer<std::optional<Json>>> pendingRoutines_;
  std::map<QString, std::function<void(const Json&)>> routineChunkListeners_;
  AliveFlag alive_;
};

}  // namespace wendrake
