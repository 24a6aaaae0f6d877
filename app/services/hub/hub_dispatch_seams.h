#pragma once
// Where the hub dispatch hands the frames whose consumers later subsystems build.
// Every member starts as a neutral default that ignores the frame; an owner replaces
// the members it serves. A handler may throw on a malformed frame: the dispatch
// catches it once for the whole frame.

#include <functional>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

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
  // "tessarch_context_preview"; its errors are swallowed by the dispatch without a line.
  FrameHandler contextPreview = [](const Json&) {};
  // After pane states changed: the unread badge follows the fleet.
  std::function<void()> syncUnreadBadge = [] {};
};

}  // namespace wendrake
