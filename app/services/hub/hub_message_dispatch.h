#pragma once
// The inbound path of the hub WebSocket: the envelope checks, accounting and
// protocol proof through the host, then one handler per message type. It keeps no
// link state; its own is the time of the last applied tree snapshot, which carries
// over reconnects.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/models/hub_conversation_event.h"
#include "app/models/insertion_map.h"
#include "app/models/pane_state_projection.h"
#include "app/models/recent_agent_prompt.h"
#include "app/models/top_command.h"
#include "app/services/hub/hub_dispatch_seams.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

class HubDispatchHost;
struct HubTreeSnapshot;

// A snapshot of a generation already applied is applied again only this long after.
inline constexpr Millis kHubTreeThrottle{2'000};

// Where the dispatch writes telemetry and phone-log lines; an empty member means the
// process-wide Telemetry / PhoneDiagnosticLog.
struct HubDispatchDiagnostics {
  std::function<void(const QString& source, const QString& event, const Json& ctx)> telemetryInfo;
  std::function<void(const QString& source, const QString& message, const Json& ctx)> phoneLog;
};

class HubMessageDispatch {
 public:
  // `host` outlives the dispatch (it owns it).
  explicit HubMessageDispatch(HubDispatchHost& host, HubDispatchDiagnostics diagnostics = {});
  ~HubMessageDispatch();
  HubMessageDispatch(const HubMessageDispatch&) = delete;
  HubMessageDispatch& operator=(const HubMessageDispatch&) = delete;

  // The whole inbound path of one frame of the channel opened by `generation`; a
  // frame of another generation is dropped untouched. Never throws.
  void onMessage(const QString& textFrame, int generation);
  // A byte frame is read as UTF-8; malformed UTF-8 fails the frame.
  void onMessage(const QByteArray& binaryFrame, int generation);

  HubDispatchSeams& seams() { return seams_; }

  // Broadcast streams; they live as long as the dispatch. The quindle and
  // settings streams carry the frame as received, "type" and "v" included.
  Stream<HubConversationEvent>& conversationEventStream() { return conversationEvents_; }
  Stream<Json>& quindleStream() { return quindle_; }
  Stream<Json>& settingsChangedStream() { return settingsChanged_; }

  // Monotonic reading of the last applied "tree_snapshot", none before the first.
  std::optional<Millis> lastTreeAppliedAt() const { return lastTreeAppliedAt_; }

 private:
  using Handled = Result<void, QString>;

  void _dispatch(const QByteArray& utf8, qint64 wireBytes, int generation);
  Handled _accept(const QByteArray& utf8, qint64 wireBytes, int generation);
  Handled _handle(const QString& type, const Json& frame);
  Handled _onRegisterAck(const Json& frame);
  Handled _onProtocolError(const Json& frame);
  Handled _onAttention(const Json& frame);
  Handled _onCommands(const Json& frame);
  Handled _onAgentPrompts(const Json& frame);
  Handled _onAppUpdate(const Json& frame);
  Handled _onPaneState(const Json& frame);
  Handled _onPresenceUpdate(const Json& frame);
  Handled _onTreeSnapshot(const Json& frame);
  void _onLocalizationClearCache();
  void _recordTreeReceived(const HubTreeSnapshot& snapshot, bool applied,
                           const std::optional<QString>& skipReason);
  void _telemetryInfo(const QString& source, const QString& event, const Json& ctx);

  HubDispatchHost& host_;
  HubDispatchDiagnostics diagnostics_;
  HubDispatchSeams seams_;
  qint64 frameWireBytes_ = 0;  // of the frame being handled
  Stream<HubConversationEvent> conversationEvents_;
  Stream<Json> quindle_;
  Stream<Json> settingsChanged_;
  std::optional<Millis> lastTreeAppliedAt_;
};

// Shared with the HTTP state fetch. Object elements only; a prompt whose text is
// blank is dropped. Fails when the value is not a list or a prompt has a wrong type.
Result<QList<RecentAgentPrompt>, QString> parseRecentAgentPrompts(const Json& list);
// The suggestions of a "commands" message or a "/commands" answer.
struct HubCommandSuggestions {
  QList<TopCommand> global;
  InsertionMap<QString, QList<TopCommand>> perPane;
  bool empty() const { return global.isEmpty() && perPane.empty(); }
};
// "global" (list of command objects) and "perPane" (hub pane key to a list, null as
// empty); fails on a value of the wrong type.
Result<HubCommandSuggestions, QString> parseHubCommandSuggestions(const Json& frame);

// By projection id, later duplicates replacing earlier ones; object elements only,
// projections without an id left out. Fails as parseRecentAgentPrompts does.
Result<InsertionMap<QString, PaneStateProjection>, QString> parsePaneStateProjections(const Json& list);

}  // namespace wendrake
