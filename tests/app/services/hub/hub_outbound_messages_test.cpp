/*
 * Checks the exact JSON text of the messages a client sends to the hub. The first test compares a
 * table of built messages with the compact text each must serialize to; comparing text instead of
 * parsed values pins the order of the keys as well as their content. The second passes a message
 * through the send path's encoder, which adds the version key that the builders leave out. No hub,
 * clock or event loop takes part, and the tests share no state.
 */
#include "app/services/hub/hub_outbound_messages.h"

#include <gtest/gtest.h>

#include "app/services/hub/hub_send_path.h"

namespace wendrake {
namespace {

// Absence is decided field by field. Resuming with epoch e7 and sequence 41 writes stream_epoch
// and after_seq, while nullopt and 0 write neither. A window index of 0 must still be written, so
// a builder can't treat zero as absent everywhere.
TEST(HubOutboundMessages, KeysGoOutInWireOrderAndAbsentOptionsAreLeftOut) {
  // workspaceId is left unset, so the first row proves that the key is missing by default. The
  // protocol and capabilities in the expected text are not given here either: they must appear
  // without the caller's help.
  ClientRegisterFields registration{.clientId = QStringLiteral("c1"),
                                    .instanceId = QStringLiteral("i1"),
                                    .clientName = QStringLiteral("desk"),
                                    .clientVersion = QStringLiteral("2.4.0+412"),
                                    .channels = {QStringLiteral("default"), QStringLiteral("ops")},
                                    .accessToken = QStringLiteral("tok")};
  // A copy, so the registrations differ in the workspace alone and a change in the text can come
  // only from it.
  ClientRegisterFields inWorkspace = registration;
  inWorkspace.workspaceId = QStringLiteral("ws-9");
  // A blank workspace must give the same text as one never set; an empty workspace_id on the wire
  // would fail its row.
  ClientRegisterFields blankWorkspace = registration;
  blankWorkspace.workspaceId = QString();

  // The keys stand in the order the text must show. Sorted, they would begin with deviceLang, so
  // the row that uses this also needs a Json type that keeps insertion order.
  const Json locale = {{"language", "en"}, {"policy", "adaptive"}, {"deviceLang", "en"}};
  // The compiler joins neighbouring raw strings, so splitting a long text over lines adds no
  // characters to it.
  const struct {
    Json message;
    const char* text;
  } cases[] = {
      {clientRegisterMessage(registration),
       R"({"type":"client_register","client_id":"c1","instance_id":"i1","client_name":"desk",)"
       R"("protocol":{"supportedVersions":[1],"preferredVersion":1},"capabilities":["presence_update"],)"
       R"("client_version":"2.4.0+412","channels":["default","ops"],"access_token":"tok"})"},
      {clientRegisterMessage(inWorkspace),
       R"({"type":"client_register","client_id":"c1","instance_id":"i1","client_name":"desk",)"
       R"("protocol":{"supportedVersions":[1],"preferredVersion":1},"capabilities":["presence_update"],)"
       R"("client_version":"2.4.0+412","channels":["default","ops"],"access_token":"tok","workspace_id":"ws-9"})"},
      {clientRegisterMessage(blankWorkspace),
       R"({"type":"client_register","client_id":"c1","instance_id":"i1","client_name":"desk",)"
       R"("protocol":{"supportedVersions":[1],"preferredVersion":1},"capabilities":["presence_update"],)"
       R"("client_version":"2.4.0+412","channels":["default","ops"],"access_token":"tok"})"},
      {pingMessage(1767225600000, 2), R"({"type":"ping","ts":1767225600000,"seq":2})"},
      {subscribeTerminalMessage("100.64.0.10", "%3"), R"({"type":"subscribe_terminal","node_ip":"100.64.0.10","pane_id":"%3"})"},
      {resumeTerminalMessage("n", "%3", QStringLiteral("e7"), 41),
       R"({"type":"resume_terminal","node_ip":"n","pane_id":"%3","stream_epoch":"e7","after_seq":41})"},
      {resumeTerminalMessage("n", "%3", std::nullopt, 0), R"({"type":"resume_terminal","node_ip":"n","pane_id":"%3"})"},
      {unsubscribeTerminalMessage(), R"({"type":"unsubscribe_terminal"})"},
      {requestPaneContentMessage("n", "%1", "17_0", 200),
       R"({"type":"request_pane_content","node_ip":"n","pane_id":"%1","request_id":"17_0","max_lines":200})"},
      {requestPaneContentMessage("n", "%1", "17_0"),
       R"({"type":"request_pane_content","node_ip":"n","pane_id":"%1","request_id":"17_0"})"},
      {terminalInputMessage("n", "%1", HubInputKind::hex, "0d", "5_1"),
       R"({"type":"terminal_input","node_ip":"n","pane_id":"%1","kind":"hex","data":"0d","request_id":"5_1"})"},
      {tmuxSessionMergeMessage("n", "a", "b", "5_0"),
       R"({"type":"tmux_session_merge","node_ip":"n","source":"a","target":"b","request_id":"5_0"})"},
      {agentIntentMessage("summarize", Json{{"pane", "%1"}}, "5_2"),
       R"({"type":"agent_intent","intent":"summarize","context":{"pane":"%1"},"request_id":"5_2"})"},
      {runRoutineMessage("kill_tmux_pane", Json{{"nodeIp", "n"}, {"paneId", "%1"}}, "5_3", locale),
       R"({"type":"run_routine","routine_id":"kill_tmux_pane","input":{"nodeIp":"n","paneId":"%1"},)"
       R"("request_id":"5_3","locale":{"language":"en","policy":"adaptive","deviceLang":"en"}})"},
      {paneViewMessage("atlas", "%1", PaneViewPhase::open, QStringLiteral("main"), 0),
       R"({"type":"pane_view","node":"atlas","pane_id":"%1","phase":"open","session_name":"main","window_index":0})"},
      {paneViewMessage("atlas", "%1", PaneViewPhase::heartbeat),
       R"({"type":"pane_view","node":"atlas","pane_id":"%1","phase":"heartbeat"})"},
      {focusMessage("atlas", "%1"), R"({"type":"focus","node":"atlas","pane_id":"%1"})"},
      {viewportFocusMessage({.connectionId = "c1", .nodeIp = QStringLiteral("n"), .windowIndex = 2}),
       R"({"type":"viewport_focus","connection_id":"c1","node_ip":"n","window_index":2})"},
      {viewportFocusMessage({.connectionId = "c1",
                             .connectionName = QStringLiteral("desk"),
                             .nodeIp = QStringLiteral("n"),
                             .sessionName = QStringLiteral("main"),
                             .windowIndex = 0,
                             .paneId = QStringLiteral("%1")}),
       R"({"type":"viewport_focus","connection_id":"c1","connection_name":"desk","node_ip":"n",)"
       R"("session_name":"main","window_index":0,"pane_id":"%1"})"},
      {provisionAckMessage("p1", "accepted", std::nullopt), R"({"type":"provision_ack","id":"p1","status":"accepted"})"},
      {provisionAckMessage("p1", "rejected", QStringLiteral("c1"), QStringLiteral("apply failed")),
       R"({"type":"provision_ack","id":"p1","status":"rejected","client_id":"c1","error":"apply failed"})"},
      {deviceCommandResultMessage("d1", Json{{"ok", true}}),
       R"({"type":"device_command_result","request_id":"d1","result":{"ok":true}})"},
  };
  for (const auto& c : cases) {
    // A mismatch doesn't stop the loop, and the type key in the printed text tells which row
    // failed.
    EXPECT_EQ(json::dump(c.message), c.text);
  }
}

TEST(HubOutboundMessages, TheSendPathPutsTheVersionFirst) {
  // The whole frame is compared, so the encoder may add nothing besides the leading version. The
  // same builder's output in the table above starts with type.
  EXPECT_EQ(HubSendPath::encode(pingMessage(1, 2)), QByteArray(R"({"v":1,"type":"ping","ts":1,"seq":2})"));
}

}  // namespace
}  // namespace wendrake
