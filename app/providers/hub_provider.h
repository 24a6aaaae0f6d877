#pragma once
// HubNotifier, the app-wide holder of the one hub WebSocket, and the hub provider
// variables. Its published state, HubState, is in services/hub/hub_state.h.

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include "app/models/hub_agent_intent_result.h"
#include "app/models/hub_app_version.h"
#include "app/models/hub_command_ack.h"
#include "app/models/hub_tree.h"
#include "app/models/insertion_map.h"
#include "app/models/recent_agent_prompt.h"
#include "app/models/top_command.h"

#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/hub/hub_state.h"
#include "app/services/mesh/mesh_hub_link.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// The hub WebSocket address: the settings override when set and not empty, else the
// built-in one. Follows the settings (keepAlive).
extern Provider<QString> hubUrlProvider;

class HubLink;
class HubMessageDispatch;
struct TerminalContent;
template <class T>
class Stream;
struct HubRoutineOptions;
class NetworkMonitor;
class ProviderContainer;
struct HubLinkSeams;
struct HubLinkDeps;

struct HubDispatchSeams;

// Hands the hub's fleet feeds (tree snapshots, attention, pane states, presence) to the
// fleet holder with the current pane key resolver, and the text cache clear to the
// localisation; each reads its holder from `container` as its frame arrives.
void connectHubFleetFeeds(HubDispatchSeams& seams, ProviderContainer& container);
// Hands the hub's provisioning proposals to the provisioning queue and its assistant
// context previews to their holder.
void connectHubHolderFeeds(HubDispatchSeams& seams, ProviderContainer& container);

// Holds the one WebSocket to the hub: connects on the turn after it is created,
// registers with the account's access token, keeps the link alive with a heartbeat,
// reconnects after failures, network changes and sign-in changes, and publishes
// the link's phase and the hub data as HubState. Never throws to its callers.
class HubNotifier final : public Notifier<HubState>, public MeshHubLink {
 public:
  explicit HubNotifier(ProviderContainer& container);
  ~HubNotifier() override;

  // Resets the backoff and connects now (the retry button).
  void reconnect();

  // The address of the latest connect, else the configured one; none when empty.
  std::optional<QString> currentHubUrl() const;
  // Healthy and a hub frame accepted less than 8 s ago.
  bool isProtocolHealthFresh() const;
  HubHealthSnapshot protocolHealthSnapshot() const;

  // The inbound dispatch with its broadcast streams and consumer seams.
  HubMessageDispatch& dispatch();
  // Call points of the subsystems built beside the link; neutral until set.
  HubLinkSeams& seams();
  // The collaborators, for the subsystems that extend the link.
  HubLink& link() { return *link_; }

  std::optional<bool> isProtocolHealthy() const override;
  void requestTreeSnapshot() override;

  // --- The pane followed over the hub ---
  // Follows one pane; the same pane again keeps the stream cursor. Connects at once
  // when the link is down.
  void subscribeTerminal(const QString& nodeIp, const QString& paneId, const QString& connectionId);
  void unsubscribeTerminal();
  // The screens of the subscribed pane's applied frames; lives as long as the holder.
  Stream<TerminalContent>& terminalContentStream();
  // One screen of a pane: none unless healthy, without a reply within 5 s, or on
  // transport loss. Never touches the stream.
  QCoro::Task<std::optional<TerminalContent>> requestPaneContent(QString nodeIp, QString paneId,
                                                                 std::optional<int> maxLines = std::nullopt);

  // --- Requests with replies: none of them throws; each completes with its neutral
  // value when the link is not healthy, on its time-out and on transport loss. ---

  // False at once unless healthy; false without an ack within 3 s.
  QCoro::Task<bool> sendTerminalInput(QString nodeIp, QString paneId, QString data, HubInputKind kind);
  // Retries transient failures after 400, 900, 1600 and 2600 ms.
  QCoro::Task<HubCommandAck> mergeTmuxSessionResult(QString nodeIp, QString source, QString target);
  // None when not healthy or after 180 s.
  QCoro::Task<std::optional<HubAgentIntentResult>> sendAgentIntent(QString intent, Json context);
  // The "run_routine_result" object, or none (15 s unless `timeout`).
  QCoro::Task<std::optional<Json>> sendRunRoutine(Json input, QString routineId,
                                                  std::function<void(const Json& chunk)> onChunk = {},
                                                  std::optional<Millis> timeout = std::nullopt);

  // --- Notices; sent whatever the phase (lost without a channel). ---
  void markPaneView(const QString& node, const QString& paneId, PaneViewPhase phase,
                    const std::optional<QString>& sessionName = std::nullopt,
                    std::optional<int> windowIndex = std::nullopt);
  void focusPane(const QString& node, const QString& paneId);
  void publishViewportFocus(const ViewportFocusFields& fields);
  void sendProvisionAck(const QString& proposalId, const QString& status,
                        const std::optional<QString>& error = std::nullopt);

  // --- Over HTTP ---
  // GET "/state"; applied to the hub state and the fleet. None on any failure.
  QCoro::Task<std::optional<HubTreeSnapshot>> fetchTreeSnapshot(Millis timeout = Millis(2'000));
  // The diagnostic log upload of a user push; true when the hub took it.
  QCoro::Task<bool> pushDiagnosticLogNow();
  // The assistant context for a connection (also set as the preview), or null.
  QCoro::Task<Json> fetchTessarchContextPreview(QString connectionId, std::optional<QString> connectionName,
                                                std::optional<QString> nodeIp);

 private:
  void publish(HubState next) { setState(std::move(next)); }
  // What the link reads of this holder and of the holders beside it.
  HubLinkDeps linkDeps(ProviderContainer& container);

  std::unique_ptr<HubLink> link_;
};

// Created on first read, which starts the first connect (keepAlive).
extern NotifierProvider<HubNotifier> hubProvider;

// Connectivity changes and their epoch; a monitor that sees none until the real one
// is provided (keepAlive, never null).
extern Provider<NetworkMonitor*> networkMonitorProvider;

}  // namespace wendrake
