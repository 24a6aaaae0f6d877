/*
 * Covers the hub's tree of machines, sessions, windows and panes, from raw JSON to the values
 * derived from it. Whole snapshots are used to test defaults, type errors and size limits; two
 * helpers parse a single machine or pane for the field rules. Entries that are not objects are
 * skipped, while a mistyped field in an object normally fails the entire snapshot. The size test
 * generates large trees, counts what survived, and captures the console log to see whether a cut
 * was announced.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "app/models/hub_tree.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {


// Parses one machine on its own. A failed parse marks the test as failed and yields a default
// machine, so the caller's comparison still runs on a valid object.
HubTreeMachine machineOf(const char* machineJson) {
  auto parsed = HubTreeMachine::fromJson(testing::parseJson(machineJson));
  EXPECT_TRUE(parsed.ok()) << machineJson;
  return parsed.ok() ? parsed.value() : HubTreeMachine{};
}

// The same for one pane, without the session and window that would surround it in a snapshot.
HubTreePane paneOf(const char* paneJson) {
  auto parsed = HubTreePane::fromJson(testing::parseJson(paneJson));
  EXPECT_TRUE(parsed.ok()) << paneJson;
  return parsed.ok() ? parsed.value() : HubTreePane{};
}

TEST(HubTree, SnapshotsSkipWhatIsNotAnObjectAndFillDefaults) {
  // Missing and null lists both mean no machines, and a null ts is accepted as absent.
  for (const char* empty : {"{}", R"({"machines":null})", R"({"machines":[],"ts":null})"}) {
    auto s = HubTreeSnapshot::fromJson(testing::parseJson(empty));
    ASSERT_TRUE(s.ok()) << empty;
    EXPECT_EQ(s.value().generation, 0);
    EXPECT_TRUE(s.value().machines.isEmpty());
  }

  // The generation 7.9 is truncated to 7. The number and the string in the list are dropped, which
  // leaves the one object as the only machine.
  auto s = HubTreeSnapshot::fromJson(testing::parseJson(R"({"generation":7.9,"ts":12,"machines":[1,"x",{"node":"a"}]})"));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().generation, 7);
  ASSERT_EQ(s.value().machines.size(), 1);
  const HubTreeMachine& m = s.value().machines.first();
  EXPECT_EQ(m.node, QStringLiteral("a"));
  EXPECT_TRUE(m.sessions.isEmpty());
  EXPECT_FALSE(m.reachable);
  EXPECT_FALSE(m.daemonUp);
  EXPECT_EQ(m.environment, QStringLiteral("native"));
  // An absent list stays unset, which is kept apart from a list that was sent empty.
  EXPECT_EQ(m.agentsAvailable, std::nullopt);
  EXPECT_EQ(m.presence, std::nullopt);
}

// A hub that counts generations in milliseconds passes 2^31 within a month.
// A snapshot of `machines` machines, each of `sessions` sessions of `windows` windows
// of `panes` panes, as the hub writes it.
std::string treeText(int machines, int sessions, int windows, int panes) {
  // The text is built from the inside out: each level is made once and then repeated in the level
  // above. With two panes the innermost part is {"pane_id":"%0"},{"pane_id":"%1"}, and the same
  // ids recur in each window.
  std::string pane;
  for (int i = 0; i < panes; ++i) pane += (i ? ",{\"pane_id\":\"%" : "{\"pane_id\":\"%") + std::to_string(i) + "\"}";
  std::string window;
  for (int i = 0; i < windows; ++i) window += (i ? "," : "") + std::string("{\"index\":") + std::to_string(i) + ",\"panes\":[" + pane + "]}";
  std::string session;
  for (int i = 0; i < sessions; ++i) session += (i ? "," : "") + std::string("{\"name\":\"s") + std::to_string(i) + "\",\"windows\":[" + window + "]}";
  std::string text = R"({"generation":3,"machines":[)";
  for (int i = 0; i < machines; ++i) {
    text += (i ? "," : "") + std::string("{\"node\":\"m") + std::to_string(i) + "\",\"sessions\":[" + session + "]}";
  }
  return text + "]}";
}

// Sizes of a parsed tree. Machines are counted apart from the entries below them, because they
// have a limit of their own.
struct TreeCount {
  qsizetype machines = 0;
  qsizetype entries = 0;  // sessions, windows and panes
  qsizetype mostInOneMachine = 0;
};

// Each window adds itself and its panes. A machine of 2 sessions with 3 windows each and 20 panes
// per window has 2 + 6 + 120 = 128 entries, so three such machines have 384.
TreeCount countOf(const HubTreeSnapshot& snapshot) {
  TreeCount c;
  c.machines = snapshot.machines.size();
  for (const HubTreeMachine& m : snapshot.machines) {
    qsizetype own = 0;
    for (const HubTreeSession& s : m.sessions) {
      ++own;
      for (const HubTreeWindow& w : s.windows) own += 1 + w.panes.size();
    }
    c.entries += own;
    c.mostInOneMachine = std::max(c.mostInOneMachine, own);
  }
  return c;
}

TEST(HubTree, ALargerTreeIsCutToTheBoundsWithOneLogLine) {
  struct Case {
    const char* name;
    int machines, sessions, windows, panes;
    TreeCount expected;
  };
  // The limits are tested at each level in turn: panes, windows, sessions, then machines. A
  // machine of 1,600 panes has 1,602 entries with its session and window. In that row four
  // machines fill the tree's bound, and since the machines count towards it too, four fewer
  // entries remain.
  const std::vector<Case> cases = {
      {"within the bounds everything is kept", 3, 2, 3, 20, {3, 3 * (2 + 6 + 120), 2 + 6 + 120}},
      {"200,000 panes of one machine", 1, 1, 1, 200'000, {1, kHubTreeMaxEntriesPerMachine, kHubTreeMaxEntriesPerMachine}},
      {"200,000 windows of one pane", 1, 1, 200'000, 1, {1, kHubTreeMaxEntriesPerMachine, kHubTreeMaxEntriesPerMachine}},
      {"200,000 sessions", 1, 200'000, 0, 0, {1, kHubTreeMaxEntriesPerMachine, kHubTreeMaxEntriesPerMachine}},
      {"machines of 1,600 panes each fill the whole tree's bound", 20, 1, 1, 1'600,
       {4, kHubTreeMaxEntries - 4, 1'602}},
      {"200,000 machines", 200'000, 0, 0, 0, {kHubTreeMaxMachines, 0, 0}},
  };
  QStringList lines;
  const LogSink previous = setConsoleSink([&lines](LogLevel, const QString& line) { lines << line; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the count of log lines below belongs to this tree alone.
    lines.clear();
    const auto parsed = HubTreeSnapshot::fromJson(
        testing::parseJson(treeText(c.machines, c.sessions, c.windows, c.panes).c_str()));
    ASSERT_TRUE(parsed.ok());
    const TreeCount got = countOf(parsed.value());
    EXPECT_EQ(got.machines, c.expected.machines);
    EXPECT_EQ(got.entries, c.expected.entries);
    EXPECT_EQ(got.mostInOneMachine, c.expected.mostInOneMachine);
    // The overall bound covers machines and entries together, not entries alone.
    EXPECT_LE(got.machines + got.entries, kHubTreeMaxEntries);
    // A cut is expected when fewer entries are kept than were generated: 3 * 2 * (1 + 3 * 21) =
    // 384 for the first row, so nothing is cut there. Machines without sessions have no entries to
    // lose, so their number is compared separately. The cast makes the outer products use
    // qsizetype.
    const bool cut = c.expected.entries < qsizetype(c.machines) * c.sessions * (1 + c.windows * (1 + c.panes)) ||
                     c.expected.machines < c.machines;
    EXPECT_EQ(lines.filter(QStringLiteral("[HubTree] Tree snapshot gen=3 too large")).size(), cut ? 1 : 0)
        << lines.join(u'\n').toStdString();
    // Cases without machines or panes have no first pane to index.
    if (!parsed.value().machines.isEmpty() && c.panes > 0) {
      const auto& panes = parsed.value().machines[0].sessions[0].windows[0].panes;
      EXPECT_EQ(panes.first().paneId, QStringLiteral("%0")) << "the first entries are the ones kept";
    }
  }
  setConsoleSink(previous);
}

TEST(HubTree, GenerationsKeepSixtyFourBits) {
  // 2147483648 is one more than a signed 32-bit integer can hold. Fractions are dropped, and a
  // number far too large for 64 bits is clamped to the maximum and not refused.
  const struct {
    const char* frame;
    qint64 generation;
  } cases[] = {
      {R"({"generation":2147483648})", 2147483648LL},
      {R"({"generation":1767225600123})", 1767225600123LL},
      {R"({"generation":1767225600123.9})", 1767225600123LL},
      {R"({"generation":-3000000000})", -3000000000LL},
      {R"({"generation":1e300})", std::numeric_limits<qint64>::max()},
  };
  for (const auto& c : cases) {
    auto s = HubTreeSnapshot::fromJson(testing::parseJson(c.frame));
    ASSERT_TRUE(s.ok()) << c.frame;
    EXPECT_EQ(s.value().generation, c.generation) << c.frame;
  }
}

TEST(HubTree, AWrongTypeAnywhereFailsTheWholeSnapshot) {
  // The bad value sits at a different depth in these rows, down to a pane's active flag. Even
  // there it fails the snapshot as a whole; the machine or pane is not just left out.
  for (const char* bad : {
           R"({"generation":"1"})",
           R"({"ts":"now"})",
           R"({"machines":{}})",
           R"({"machines":[{"reachable":"yes"}]})",
           R"({"machines":[{"node":3}]})",
           R"({"machines":[{"sessions":{}}]})",
           R"({"machines":[{"sessions":[{"windows":[{"panes":[{"active":"1"}]}]}]}]})",
           R"({"machines":[{"sessions":[{"windows":[{"index":"2"}]}]}]})",
           R"({"machines":[{"shells_available":"bash"}]})",
       }) {
    EXPECT_FALSE(HubTreeSnapshot::fromJson(testing::parseJson(bad)).ok()) << bad;
  }
  // These keys take any value.
  EXPECT_TRUE(HubTreeSnapshot::fromJson(testing::parseJson(R"({"machines":[{"direct_websocket_urls":"ws://a",
      "sessions":[{"session_activity":true,"windows":[{"panes":[{"outstanding_work":{},"pane_width":[1],
      "pane_activity":"soon"}]}]}]}]})"))
                  .ok());
}

TEST(HubTree, MachineListsAndTextsAreNormalised) {
  // A plain string in place of the list gives an empty list and no error. Inside a list, entries
  // are trimmed, and blank or non-text ones are dropped.
  EXPECT_TRUE(machineOf(R"({"direct_websocket_urls":"ws://10.0.0.1:1"})").directWebSocketUrls.isEmpty());
  EXPECT_EQ(machineOf(R"({"direct_websocket_urls":["  ws://h:1  ","",7]})").directWebSocketUrls,
            QStringList{QStringLiteral("ws://h:1")});

  // An empty list means the machine reported none, while null leaves the field unset; callers can
  // tell the two apart.
  EXPECT_EQ(machineOf(R"({"agents_available":[]})").agentsAvailable, QStringList{});
  EXPECT_EQ(machineOf(R"({"agents_available":null})").agentsAvailable, std::nullopt);
  // Agent and shell names are lowercased as well as trimmed, so " Zsh " becomes "zsh".
  EXPECT_EQ(machineOf(R"({"agents_available":["  Claude ",1,""]})").agentsAvailable,
            QStringList{QStringLiteral("claude")});
  EXPECT_EQ(machineOf(R"({"shells_available":[" Zsh ","bash"]})").shellsAvailable,
            (QStringList{QStringLiteral("zsh"), QStringLiteral("bash")}));
  EXPECT_EQ(machineOf(R"({"multiplexer_available":[" tmux "," "]})").multiplexerAvailable,
            QStringList{QStringLiteral("tmux")});

  // A blank environment is treated like a missing one and falls back to "native".
  EXPECT_EQ(machineOf(R"({"environment":"   "})").environment, QStringLiteral("native"));
  EXPECT_EQ(machineOf(R"({"environment":" wsl "})").environment, QStringLiteral("wsl"));
  EXPECT_EQ(machineOf(R"({"daemon_public_key":""})").daemonPublicKey, std::nullopt);
  EXPECT_EQ(machineOf(R"({"presence":" stale "})").presence, QStringLiteral("stale"));
  // Blank text stays a set but empty value here; it does not become unset.
  EXPECT_EQ(machineOf(R"({"multiplexer_active":"  "})").multiplexerActive, QString());
  // The mode is kept exactly as sent, spaces included, unlike the environment and presence around
  // it.
  EXPECT_EQ(machineOf(R"({"daemon_mode":" user "})").daemonMode, QStringLiteral(" user "));
  EXPECT_EQ(machineOf(R"({"daemon_build":12.7,"last_heartbeat_ms":1767225600000})").daemonBuild, 12);
  // A heartbeat in milliseconds needs 64 bits: this one is far above 2^31.
  EXPECT_EQ(machineOf(R"({"last_heartbeat_ms":1767225600000})").lastHeartbeatMs, 1767225600000);

  // The node name stands in for a host id that is blank after trimming.
  EXPECT_EQ(machineOf(R"({"node":"n","host_id":"   "})").effectiveHostId(), QStringLiteral("n"));
  EXPECT_EQ(machineOf(R"({"node":"n","host_id":" h "})").effectiveHostId(), QStringLiteral("h"));
}

TEST(HubTree, PaneFieldsReadThroughTheirTextForm) {
  // The flag is set only when the value's text is exactly "1". The number 1 and the string "1"
  // qualify, but 1.0, 2 and true do not.
  const struct {
    const char* json;
    bool outstanding;
  } work[] = {
      {R"({"outstanding_work":1})", true},    {R"({"outstanding_work":"1"})", true},
      {R"({"outstanding_work":true})", false}, {R"({"outstanding_work":"true"})", false},
      {R"({"outstanding_work":1.0})", false}, {R"({"outstanding_work":2})", false},
      {R"({})", false},
  };
  for (const auto& c : work) EXPECT_EQ(paneOf(c.json).outstandingWork, c.outstanding) << c.json;

  // A width that is not a whole number gives the default 80. So 120.5 is not cut to 120, unlike
  // daemon_build, where 12.7 reads as 12.
  const struct {
    const char* json;
    int width;
  } widths[] = {
      {R"({"pane_width":"120"})", 120}, {R"({"pane_width":120})", 120}, {R"({"pane_width":120.5})", 80},
      {R"({"pane_width":"wide"})", 80}, {R"({})", 80},
  };
  for (const auto& c : widths) EXPECT_EQ(paneOf(c.json).paneWidth, c.width) << c.json;
  EXPECT_EQ(paneOf("{}").paneHeight, 24);
  EXPECT_EQ(paneOf(R"({"pane_left":"3","pane_top":4})").paneLeft, 3);

  // Activity is in seconds since the epoch, as a number or as text. Here a fraction is dropped,
  // and zero, negative or unreadable values mean no activity time.
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1767225600);
  EXPECT_EQ(paneOf(R"({"pane_activity":1767225600})").paneActivity, at);
  EXPECT_EQ(paneOf(R"({"pane_activity":"1767225600"})").paneActivity, at);
  EXPECT_EQ(paneOf(R"({"pane_activity":1767225600.9})").paneActivity, at);
  for (const char* none : {R"({"pane_activity":0})", R"({"pane_activity":-5})", R"({"pane_activity":"soon"})",
                           R"({"pane_activity":null})"}) {
    EXPECT_EQ(paneOf(none).paneActivity, std::nullopt) << none;
  }
  // Pane titles keep their surrounding spaces.
  EXPECT_EQ(paneOf(R"({"title":" t ","cwd":" /x "})").title, QStringLiteral(" t "));
}

TEST(HubTree, PrimaryDirectUrlPrefersAPublicHost) {
  // Sets nothing but the URL list, so the choice depends on the addresses and their order alone.
  auto primary = [](QStringList urls) {
    HubTreeMachine m;
    m.directWebSocketUrls = std::move(urls);
    return m.primaryDirectDaemonWsUrl();
  };
  EXPECT_EQ(primary({}), std::nullopt);
  // The first address outside the private ranges wins, even when it comes later in the list. If
  // all are private, the first entry is taken.
  EXPECT_EQ(primary({"ws://192.168.1.5:7070", "ws://203.0.113.9:7070"}), QStringLiteral("ws://203.0.113.9:7070"));
  EXPECT_EQ(primary({"ws://10.0.0.2:7070", "ws://172.16.4.4:7070"}), QStringLiteral("ws://10.0.0.2:7070"));

  // The 172 block is private from 172.16 to 172.31, so the rows for 15 and 32 lie just outside it.
  // The name localhost and the three-part 10.1.2 are not private addresses by this check, and
  // surrounding spaces are ignored.
  const struct {
    const char* url;
    bool isPrivate;
  } hosts[] = {
      {"ws://10.1.2.3:1", true},    {"ws://172.16.0.1", true},    {"ws://172.31.9.9", true},
      {"ws://192.168.0.1", true},   {"ws://172.15.0.1", false},   {"ws://172.32.0.1", false},
      {"ws://localhost:1", false},  {"ws://10.1.2:1", false},     {"  ws://10.0.0.1  ", true},
      {"not a url", false},
  };
  for (const auto& c : hosts) EXPECT_EQ(isRfc1918WsHost(QString::fromLatin1(c.url)), c.isPrivate) << c.url;
}

TEST(HubTree, QuietPanesAreEmptyOrIdleShells) {
  // The content class decides first: "empty" is quiet even with a working agent, and "active" is
  // not quiet even for a bare shell. Without a class, the pane must run a shell or name no
  // command, must not be working, and must have no known agent or outstanding work. A path or a
  // leading dash does not hide the shell, as in "/usr/bin/zsh" and "-bash". "  Codex " is
  // recognised despite its spaces and capital, while an unknown agent name is ignored.
  const struct {
    const char* json;
    bool quiet;
  } cases[] = {
      {R"({"content_class":"empty","agent":"claude","run_state":"working"})", true},
      {R"({"content_class":"active","cmd":"zsh"})", false},
      {R"({"cmd":"/usr/bin/zsh"})", true},
      {R"({"cmd":"/usr/bin/zsh","run_state":"idle"})", true},
      {R"({"cmd":"/usr/bin/zsh","run_state":"working"})", false},
      {R"({"cmd":"-bash"})", true},
      {R"({"cmd":"vim"})", false},
      {R"({})", true},
      {R"({"cmd":"zsh","agent":"  Codex "})", false},
      {R"({"cmd":"zsh","agent":"unheard-of"})", true},
      {R"({"cmd":"zsh","outstanding_work":1})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(paneOf(c.json).isQuiet(), c.quiet) << c.json;
}

}  // namespace
}  // namespace wendrake
