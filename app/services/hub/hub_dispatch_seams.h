#pragma once
// Where the hub dispatch hands the frames whose consumers later subsystems build.
// Every member starts as a neutral default that ignores the frame; an owner replaces
// the members it serves. A handler may throw on a malformed frame: the dispatch
// catches it once for the whole frame.

#include <functional>

#include <QList>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/models/pane_state_projection.h"
#include "runtime/json/json.h"

namespace wendrake {

struct AttentionItem;
struct HubTreeSnapshot;
struct PresenceRecord;

struct HubDispatchSeams {
  using FrameHandler = std::function<void(const Json& frame)>;
  using TypedFrameHandler = std::function<void(const QString& type, const Json& frame)>;
  using SizedFrameHandler = std::function<void(const QString& type, const Json& frame, qint64 wireBytes)>;

  // "terminal_content", "terminal_delta" and "terminal_content_meta", with the frame's
  // size on the wire.
  SizedFrameHandler terminalFrame = [](const QString&, const Json&, qint64) {};
  // Replies completed by "request_id": "pane_content_response", "terminal_input_ack",
  // "tmux_session_merge_ack", "agent_intent_response", "run_routine_chunk",
  // "run_routine_result".
  TypedFrameHandler requestReply = [](const QString&, const Json&) {};
  // "provision_proposal": the whole frame is the proposal.
  FrameHandler provisionProposal = [](const Json&) {};
  // "phone_log_request" and "device_command" start work of their own and return at once.
  FrameHandler phoneLogRequest = [](const Json&) {};
  FrameHandler deviceCommand = [](const Json&) {};
  // "tessarch_context_preview", and the answer of its HTTP fetch; its errors are
  // swallowed by the dispatch without a line.
  FrameHandler contextPreview = [](const Json&) {};
  // After pane states changed: the unread badge follows the fleet.
  std::function<void()> syncUnreadBadge = [] {};

  // The fleet's feeds, parsed. Every "tree_snapshot" is announced on arrival; only
  // one that passes the throttle is handed over, after the link's state holds it.
  // The HTTP fallbacks hand their tree and pane states over here too.
  std::function<void()> treeSnapshotReceived = [] {};
  std::function<void(const HubTreeSnapshot& snapshot)> treeSnapshot = [](const HubTreeSnapshot&) {};
  // "attention": every machine's items at once.
  std::function<void(const QList<AttentionItem>& items)> attention = [](const QList<AttentionItem>&) {};
  // "pane_state", by pane id; `authoritative` when the hub says the list is whole.
  std::function<void(const InsertionMap<QString, PaneStateProjection>& panes, bool authoritative)> paneStates =
      [](const InsertionMap<QString, PaneStateProjection>&, bool) {};
  // "presence_update".
  std::function<void(const QList<PresenceRecord>& machines)> presence = [](const QList<PresenceRecord>&) {};
  // "localization_clear_cache".
  std::function<void()> clearLocalizationCache = [] {};
};

}  // namespace wendrake
