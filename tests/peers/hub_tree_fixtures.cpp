/*
 * Builds the JSON frame of a machine tree from plain fixture structs, and offers a ready fleet of
 * three machines to fill it. Each level nests the one below: a frame holds machines, a machine its
 * sessions, a session its windows, a window its panes. The builders keep no state, so the same
 * fixtures and arguments give equal frames.
 */
#include "tests/peers/hub_tree_fixtures.h"

namespace wendrake::testing {

namespace {

// Json keeps strings as std::string, so each QString passes through here and comes out as UTF-8.
std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

// Title and agent are written even when empty, unlike the optional keys of a machine, so a reader
// finds an empty string there and not a missing key.
Json fixturePaneJson(const FixturePane& pane) {
  Json p = Json::object();
  p["pane_id"] = text(pane.id);
  p["title"] = text(pane.title);
  p["cmd"] = text(pane.cmd);
  p["agent"] = text(pane.agent);
  p["active"] = pane.active;
  return p;
}

Json fixtureMachineJson(const FixtureMachine& machine) {
  Json m = Json::object();
  m["node"] = text(machine.node);
  m["node_ip"] = text(machine.nodeIp);
  // An empty host id leaves the key out, so a reader can tell "not given" from "given but empty".
  if (!machine.hostId.isEmpty()) m["host_id"] = text(machine.hostId);
  m["reachable"] = machine.reachable;
  m["daemon_up"] = machine.daemonUp;
  if (!machine.presence.isEmpty()) m["presence"] = text(machine.presence);
  if (!machine.directWebSocketUrls.isEmpty()) {
    Json urls = Json::array();
    for (const QString& url : machine.directWebSocketUrls) urls.push_back(text(url));
    m["direct_websocket_urls"] = std::move(urls);
  }
  if (!machine.daemonPublicKey.isEmpty()) m["daemon_public_key"] = text(machine.daemonPublicKey);
  Json sessions = Json::array();
  for (const FixtureSession& session : machine.sessions) {
    Json windows = Json::array();
    for (const FixtureWindow& window : session.windows) {
      Json panes = Json::array();
      for (const FixturePane& pane : window.panes) panes.push_back(fixturePaneJson(pane));
      windows.push_back({{"index", window.index}, {"name", text(window.name)}, {"panes", std::move(panes)}});
    }
    sessions.push_back({{"name", text(session.name)}, {"windows", std::move(windows)}});
  }
  // Written even without sessions: a machine that is down carries an empty array.
  m["sessions"] = std::move(sessions);
  return m;
}

Json hubTreeSnapshotFrame(qint64 generation, const QList<FixtureMachine>& machines, qint64 ts) {
  Json frame = Json::object();
  frame["type"] = "tree_snapshot";
  frame["generation"] = generation;
  frame["ts"] = ts;
  Json list = Json::array();
  for (const FixtureMachine& machine : machines) list.push_back(fixtureMachineJson(machine));
  frame["machines"] = std::move(list);
  return frame;
}

QList<FixtureMachine> sampleFleet() {
  // Covers the common pane; title and agent are set afterwards where a pane needs them.
  const auto pane = [](const char* id, const char* cmd, bool active = false) {
    return FixturePane{.id = QString::fromLatin1(id), .cmd = QString::fromLatin1(cmd), .active = active};
  };
  FixtureMachine atlas{
      .node = QStringLiteral("atlas"),
      .nodeIp = QStringLiteral("100.64.0.10"),
      .hostId = QStringLiteral("host-atlas"),
      .sessions = {
          {.name = QStringLiteral("main"),
           .windows = {{.index = 0, .name = QStringLiteral("editor"), .panes = {pane("%0", "nvim", true)}},
                       {.index = 1,
                        .name = QStringLiteral("build"),
                        .panes = {pane("%1", "zsh", true), pane("%2", "make")}}}},
          {.name = QStringLiteral("logs"),
           .windows = {{.index = 0, .name = QStringLiteral("tail"), .panes = {pane("%3", "tail", true)}}}},
      }};
  FixturePane agentPane = pane("%7", "node", true);
  agentPane.agent = QStringLiteral("claude");
  agentPane.title = QStringLiteral("refactor parser");
  // No host id is given, so this machine's JSON has no "host_id". Its one window has index 2, so
  // position in the list and window index differ.
  FixtureMachine borealis{
      .node = QStringLiteral("borealis"),
      .nodeIp = QStringLiteral("100.64.0.11"),
      .presence = QStringLiteral("stale"),
      .sessions = {{.name = QStringLiteral("agent"),
                    .windows = {{.index = 2, .name = QStringLiteral("work"), .panes = {agentPane}}}}},
  };
  FixtureMachine cobalt{
      .node = QStringLiteral("cobalt"),
      .nodeIp = QStringLiteral("100.64.0.12"),
      .presence = QStringLiteral("offline"),
      .reachable = false,
      .daemonUp = false,
  };
  return {atlas, borealis, cobalt};
}

Json sampleTreeSnapshotFrame(qint64 generation) { return hubTreeSnapshotFrame(generation, sampleFleet()); }

}  // namespace wendrake::testing
